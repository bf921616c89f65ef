#pragma once
// Drives the next modal dialog a test opens: Action runs on it as soon as it
// is shown (polled on the event loop, with a bound).
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <functional>

inline QPointer<QTimer>& PendingModalTimer() {
  static QPointer<QTimer> timer;
  return timer;
}

inline void CancelPendingModal() {
  if (PendingModalTimer()) PendingModalTimer()->deleteLater();
  PendingModalTimer() = nullptr;
}

inline void RunModal(std::function<void(QDialog*)> Action) {
  CancelPendingModal();
  auto* timer = new QTimer;
  constexpr int kPollMs = 5;
  constexpr int kMaxPolls = 2000;  // ten seconds
  auto polls = std::make_shared<int>(0);
  timer->setInterval(kPollMs);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, polls, Action] {
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!d && ++*polls < kMaxPolls) return;
    timer->stop();
    timer->deleteLater();
    if (d) Action(d);
  });
  PendingModalTimer() = timer;
  timer->start();
}
