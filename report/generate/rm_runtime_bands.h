#pragma once
// The generation's side of the run-time bands (TRMBand, rm_band.h): the state
// of the generation that runs and the aggregate functions' entry point. A
// band prints itself with its events and scripts, checks its room and breaks
// the page or band column, stretches to its tallest object, splits over
// pages, runs across or down band columns, prints cross-table cells and keeps
// the accumulators of the aggregate functions shown in it.
#include <QString>
#include <QVariant>

#include "report/model/rm_band.h"

// Engine state of the generation that runs.
struct TRMGenerationState {
  // Continue on the last prepared page instead of opening one.
  bool Append = false;
  qint32 SavedEndY = 0, SavedBottomY = 0;
  // Composite reports: the next member's first page continues here.
  bool NextMemberContinues = false;
  bool DialogCancelled = false;
  // The data band under aggregate registration.
  TRMBand* AggregateBand = nullptr;
};
TRMGenerationState& RMGeneration();

// Carries out what the aggregate functions SUM, MIN, MAX, AVG and COUNT
// ask for: registration while aggregates are prepared, the value otherwise.
void RMAggregateFunction(int Code, const QString& Expression, const QString& BandName, const QString& Flag,
                         QVariant& Val);
