/*
 * Gives a run-time band its own aggregate store and releases its data sources, putting saved range
 * settings back on the main one first.
 */
#include "report/model/rm_band.h"

#include "report/expr/rm_variables.h"
#include "report/model/rm_band_view.h"
#include "report/model/rm_dataset.h"

TRMBand::TRMBand(quint8 ABandType, TRMPage* APage)
    : Page(APage), Aggregates(std::make_unique<TRMVariables>()), Type(ABandType) {}

TRMBand::~TRMBand() { ReleaseDataSource(); }

void TRMBand::ReleaseDataSource() {
  if (DataSet) {
    // View is read here, so a band still holding a data set must go before its view does.
    if (View && (View->RangeBegin < 2 || View->RangeEnd < 3)) {
      DataSet->SetRangeBegin(TRangeBegin(SavedRangeBegin));
      DataSet->SetRangeEnd(TRangeEnd(SavedRangeEnd));
      DataSet->SetRangeEndCount(SavedRangeEndCount);
    }
    DataSet->Exit();
    if (OwnsDataSource) delete DataSet;
    DataSet = nullptr;
  }
  if (CrossDataSource) {
    CrossDataSource->Exit();
    if (OwnsCrossDataSource) delete CrossDataSource;
    CrossDataSource = nullptr;
  }
}
