#pragma once
// Horizontal placement of text, shared by data fields and text controls.
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
