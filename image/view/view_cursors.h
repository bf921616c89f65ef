#pragma once
// The image views' 18 cursors, numbered 1778 to 1795 as the views and their
// clients name them (1782 the hand, 1785 the default cross, 1790 move).
#include <QCursor>
#include <string>

using TCursor = int;

inline constexpr TCursor crIEFirst = 1778;
inline constexpr TCursor crIELast = 1795;
inline constexpr TCursor crIEHand = 1782;       // "MANO"
inline constexpr TCursor crIECross = 1785;      // "CROCE3", the view's default
inline constexpr TCursor crIEMove = 1790;       // "MOVE"
inline constexpr TCursor crIECrossAdd = 1791;   // "CROCE3+"
inline constexpr TCursor crIECircle = 1793;     // "CROCE2"
inline constexpr TCursor crIECircleAdd = 1794;  // "CROCE2+"
inline constexpr TCursor crIESizeNWSE = 1786;   // "MOVE2" .. grips 1 and 3
inline constexpr TCursor crIESizeNS = 1787;     // "MOVEY": grips 7 and 8
inline constexpr TCursor crIESizeNESW = 1788;   // "MOVE1": grips 2 and 4
inline constexpr TCursor crIESizeWE = 1789;     // "MOVEX": grips 5 and 6

// Resource name of a cursor number; empty outside 1778..1795.
std::string IECursorName(TCursor Cursor);
// The cursor of a number (a standard arrow outside 1778..1795). Loaded once.
QCursor IECursor(TCursor Cursor);
