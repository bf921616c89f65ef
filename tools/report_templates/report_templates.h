#pragma once
// The examination report templates: an A4 page with the title from the
// settings row, the examination fields, pictures Picture1 ... PictureN in a
// grid and, on the "TA4" templates, the position diagram P. The fields are
// read through the report holder's query "ADOQuery1" (the examination row
// joined with the settings row); the data band walks "RMDBDataSet1". Every
// text wraps within its width and its band grows with it; findings longer
// than the first page go on onto further pages, each headed by the
// examination's ID and name.
#include <QString>

class TRMReport;

namespace endo::report_templates {

inline constexpr int kMaxPictures = 8;

// Replaces the report's template with the one for `pictures` pictures
// (0..kMaxPictures), with the diagram view "P" when withDiagram.
void BuildExaminationTemplate(TRMReport& report, int pictures, bool withDiagram);

// Writes TA4-0.rmf ... TA4-8.rmf and A4-0.rmf ... A4-8.rmf into folder
// (created when missing); throws Exception when a file cannot be written.
void WriteExaminationTemplates(const QString& folder);

}  // namespace endo::report_templates
