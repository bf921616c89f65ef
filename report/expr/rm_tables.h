#pragma once
// Name tables of the report language: the system variables a report resolves
// in expressions and the colour names scripts may use.
#include <QString>
#include <QStringList>

// 9 names by index: 0 "Page#", 1 empty, 2 "Date", 3 "Time", 4 "Line#",
// 5 "LineThough#", 6 "Column#", 7 "Current#", 8 "TotalPages".
const QStringList& RMSysVarNames();
// 42 colour names: the 16 basic colours ("clWhite" ... "clAqua"),
// "clTransparent", then the 25 system colours ("clScrollBar" ... "clInfoBk").
const QStringList& RMColorNames();
