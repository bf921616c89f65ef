/*
 * Supplies two fixed name lists of the report language, each built on the first call of its
 * function and kept until the program ends. Callers get a reference to that one list, so nothing
 * is copied and repeated calls cost only the return. The lists do not depend on each other. A
 * name's index is part of what they offer, so an entry cannot be moved or dropped without
 * renumbering those after it.
 */
#include "report/expr/rm_tables.h"

const QStringList& RMSysVarNames() {
  // The empty entry holds index 1 and keeps "Date" at 2; without it seven names would move down by
  // one. Searching this list for empty text finds index 1, not -1.
  static const QStringList names = {"Page#",       "",        "Date",     "Time",      "Line#",
                                    "LineThough#", "Column#", "Current#", "TotalPages"};
  return names;
}

const QStringList& RMColorNames() {
  // Indexes 0 to 15, 16 alone and 17 to 41 form the three groups.
  static const QStringList names = {"clWhite",
                                    "clBlack",
                                    "clMaroon",
                                    "clGreen",
                                    "clOlive",
                                    "clNavy",
                                    "clPurple",
                                    "clTeal",
                                    "clGray",
                                    "clSilver",
                                    "clRed",
                                    "clLime",
                                    "clYellow",
                                    "clBlue",
                                    "clFuchsia",
                                    "clAqua",
                                    "clTransparent",
                                    "clScrollBar",
                                    "clBackground",
                                    "clActiveCaption",
                                    "clInactiveCaption",
                                    "clMenu",
                                    "clWindow",
                                    "clWindowFrame",
                                    "clMenuText",
                                    "clWindowText",
                                    "clCaptionText",
                                    "clActiveBorder",
                                    "clInactiveBorder",
                                    "clAppWorkSpace",
                                    "clHighlight",
                                    "clHighlightText",
                                    "clBtnFace",
                                    "clBtnShadow",
                                    "clGrayText",
                                    "clBtnText",
                                    "clInactiveCaptionText",
                                    "clBtnHighlight",
                                    "cl3DDkShadow",
                                    "cl3DLight",
                                    "clInfoText",
                                    "clInfoBk"};
  return names;
}
