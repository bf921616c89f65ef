#pragma once
// A print system without CUPS: queues with the papers, trays and page
// layouts a test gives them, and a record of the jobs handed to them.
#include <QFile>
#include <QMap>

#include "report/print/rm_printer_list.h"

namespace endo::report::test {

class FakePrintQueues : public PrintQueues {
 public:
  struct Queue {
    QueueDetails Details;
    int Dpi = 300;
    int MarginDots = 50;  // unprintable border on each side
  };
  struct Job {
    QString Queue, Title;
    QByteArray Pdf;
    QList<QPair<QString, QString>> Options;
  };

  QStringList Order;
  QMap<QString, Queue> Queues;
  QString Default;
  QString RefuseWith;  // a non-empty reason makes Submit refuse
  QMap<QString, QueueStatus> Statuses;
  QMap<int, JobStatus> JobStates;  // by job id; a job not named has printed
  int JobAsks = 0;                 // how often a job's state was asked
  QList<Job>* Jobs = nullptr;

  Queue& Add(const QString& Name) {
    Order << Name;
    return Queues[Name];
  }

  QStringList Names() override { return Order; }
  QString DefaultName() override { return Default; }
  QueueDetails Details(const QString& Name) override { return Queues.value(Name).Details; }
  QueueLayout Layout(const QString& Name, qint32 Width, qint32 Height, bool Landscape) override {
    QueueLayout l;
    if (!Queues.contains(Name)) return l;
    const Queue& q = Queues[Name];
    l.Dpi = q.Dpi;
    const int w = int(std::lround((Landscape ? Height : Width) * double(q.Dpi) / 254.0));
    const int h = int(std::lround((Landscape ? Width : Height) * double(q.Dpi) / 254.0));
    l.PhysicalWidth = w;
    l.PhysicalHeight = h;
    l.OffsetLeft = l.OffsetTop = q.MarginDots;
    l.PrintableWidth = w - 2 * q.MarginDots;
    l.PrintableHeight = h - 2 * q.MarginDots;
    return l;
  }
  QueueStatus Status(const QString& Name) override { return Statuses.value(Name); }
  JobStatus JobState(const QString&, int JobId) override {
    ++JobAsks;
    return JobStates.value(JobId);
  }
  int Submit(const QString& Name, const QString& PdfFile, const QString& Title,
             const QList<QPair<QString, QString>>& Options) override {
    if (!RefuseWith.isEmpty()) throw EPrinterError(RefuseWith.toStdString());
    QFile f(PdfFile);
    if (Jobs && f.open(QIODevice::ReadOnly)) Jobs->append(Job{Name, Title, f.readAll(), Options});
    return Jobs ? int(Jobs->size()) : 1;
  }
};

// Installs a print system with no queues for the life of the object.
struct NoQueues {
  NoQueues() { RMSetPrintQueues(std::make_unique<FakePrintQueues>()); }
  ~NoQueues() { RMSetPrintQueues(std::make_unique<FakePrintQueues>()); }
};

// Installs a print system whose default is the one queue Name (without a
// driver unless Details name its papers) for the life of the object.
struct DefaultQueue {
  explicit DefaultQueue(const QString& Name, QueueDetails Details = {}) {
    auto queues = std::make_unique<FakePrintQueues>();
    queues->Add(Name).Details = std::move(Details);
    queues->Default = Name;
    RMSetPrintQueues(std::move(queues));
  }
  ~DefaultQueue() { RMSetPrintQueues(std::make_unique<FakePrintQueues>()); }
  DefaultQueue(const DefaultQueue&) = delete;
  DefaultQueue& operator=(const DefaultQueue&) = delete;
};

}  // namespace endo::report::test
