/*
 * Compiles a small Pascal-like script into a list of code lines and runs that list. One pass over
 * the text checks the syntax and emits lines with infix expressions; once the text is read, goto
 * targets are filled in and the expressions turned into postfix. A line starts with a marker for a
 * jump or an evaluation, or else is an assignment: name, blank, expression. RunScript walks the
 * lines by index and leaves the arithmetic to the parser, whose callbacks lead back to the
 * interpreter for names and calls. Code should be run only when compiling gave no errors.
 */
#include "report/expr/rm_interpreter.h"

#include <chrono>
#include <vector>

#include "platform/base/codepage.h"
#include "report/expr/rm_utils.h"
#include "report/expr/rm_variant.h"

namespace {

// The first character of a code line. An assignment has no marker and begins with its variable's
// name; a name starts with a letter or underscore, so it cannot be mistaken for 1, 2 or 3. Both
// jumps carry their target in the next two characters.
constexpr char16_t kJumpIfZero = 1, kJump = 2, kEvaluate = 3;

struct CompileError {
  int pos;
  QString message;
};

bool IsIdentStart(QChar c) { return c.isLetter() || c == u'_'; }
bool IsIdentChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'.'; }

// Comments become blanks (line breaks kept), so that every position in the
// buffer is the position in the source as written. Quoted texts are left
// alone; a quote does not run past the end of its line.
void BlankComments(QString& buf) {
  const int n = int(buf.size());
  bool quoted = false;
  for (int i = 0; i < n; ++i) {
    const QChar c = buf[i];
    if (c == u'\r') {
      quoted = false;
    } else if (quoted) {
      // A doubled quote closes the text here and opens it again at once, so a brace or slashes
      // after it still count as quoted.
      if (c == u'\'') quoted = false;
    } else if (c == u'\'') {
      quoted = true;
    } else if (c == u'{') {
      // An unclosed brace blanks everything up to the end of the text.
      for (; i < n && buf[i] != u'}'; ++i)
        if (buf[i] != u'\r') buf[i] = u' ';
      if (i < n) buf[i] = u' ';
    } else if (c == u'/' && i + 1 < n && buf[i + 1] == u'/') {
      for (; i < n && buf[i] != u'\r'; ++i) buf[i] = u' ';
    }
  }
}

// Reads by recursive descent around one shared position, pos_: a reader starts there and leaves it
// behind what it consumed. Errors leave as CompileError, and code then still holds the lines
// emitted before the failure.
class Compiler {
 public:
  explicit Compiler(const QString& text) : buf_(text), n_(int(text.size())) { BlankComments(buf_); }

  QStringList code;
  std::vector<int> codePos;  // source position of each code line

  void Compile() {
    SkipWs();
    if (pos_ < n_) Statement();
    FixUp();
  }

  // "Line L/C" of a buffer position, both from 1.
  QString Where(int pos) const {
    // The end of the text is reported just after its last character, not on
    // the empty line after the final line break.
    if (pos >= n_) pos = std::max(0, n_ - 1);
    int line = 1, lineStart = 0;
    for (int i = 0; i < pos && i < n_; ++i)
      if (buf_[i] == u'\r') {
        ++line;
        lineStart = i + 1;
      }
    return QStringLiteral("Line %1/%2").arg(line).arg(pos - lineStart + 1);
  }

 private:
  struct Label {
    QString name;
    int line;
  };
  struct Goto {
    int line;
    int pos;
  };

  [[noreturn]] void Fail(int pos, const QString& message) { throw CompileError{pos, message}; }
  [[noreturn]] void Fail(const QString& message) { Fail(pos_, message); }

  // One more level of statements in statements, or of terms in terms; the
  // readers below recurse once per level.
  class Nested {
   public:
    // The test comes before the increment because a constructor that throws gets no destructor
    // call, and the depth would stay one too high.
    Nested(Compiler& c, int& depth) : depth_(depth) {
      if (depth_ >= kRMMaxNesting) c.Fail(QString::fromLatin1(kRMNestingTooDeep));
      ++depth_;
    }
    ~Nested() { --depth_; }
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;

   private:
    int& depth_;
  };

  void SkipWs() {
    while (pos_ < n_ && buf_[pos_].unicode() <= 32) ++pos_;
  }
  // The identifier-like word at the position (after blanks), upper-cased.
  QString PeekWord() {
    // This moves pos_ past the blanks, and callers rely on it: after a match they add just the
    // keyword's length. The whole word is compared, so ORDER is not taken for OR.
    SkipWs();
    int e = pos_;
    while (e < n_ && IsIdentChar(buf_[e])) ++e;
    return buf_.mid(pos_, e - pos_).toUpper();
  }
  bool AtWord(const char* kw) { return PeekWord() == QLatin1String(kw); }
  void Expect(const char* kw, const char* message) {
    if (!AtWord(kw)) Fail(QString::fromUtf8(message));
    pos_ += int(qstrlen(kw));
  }
  QString Identifier() {
    SkipWs();
    const int s = pos_;
    if (pos_ < n_ && IsIdentStart(buf_[pos_]))
      while (pos_ < n_ && IsIdentChar(buf_[pos_])) ++pos_;
    return buf_.mid(s, pos_ - s);
  }

  int Emit(const QString& line, int srcPos) {
    if (code.size() >= TRMInterpretator::kMaxCodeLines) Fail(srcPos, QStringLiteral("Script is too long"));
    code.append(line);
    codePos.push_back(srcPos);
    return int(code.size()) - 1;
  }
  // Low byte first: target 300 (0x012C) becomes the characters 0x2C and 0x01. Higher bits are
  // dropped, so line indexes have to stay within 65535.
  static QString Target(int t) { return QString(QChar(char16_t(t & 0xFF))) + QChar(char16_t((t >> 8) & 0xFF)); }
  void Patch(int line, int target) {
    QString& s = code[line];
    s[1] = QChar(char16_t(target & 0xFF));
    s[2] = QChar(char16_t((target >> 8) & 0xFF));
  }

  // --- expressions (syntax check only; the text is copied unchanged) --------
  QString ExpressionText() {
    SkipWs();
    const int s = pos_;
    Expression();
    return buf_.mid(s, pos_ - s).trimmed();
  }
  // Takes one comparison at most: in a<b<c the second < is left unread for the caller.
  void Expression() {
    Simple();
    SkipWs();
    if (pos_ < n_) {
      const QChar c = buf_[pos_];
      if (c == u'<' || c == u'>') {
        ++pos_;
        if (pos_ < n_ && (buf_[pos_] == u'=' || (c == u'<' && buf_[pos_] == u'>'))) ++pos_;
        Simple();
      } else if (c == u'=') {
        ++pos_;
        Simple();
      }
    }
  }
  void Simple() {
    Term();
    for (;;) {
      SkipWs();
      if (pos_ < n_ && (buf_[pos_] == u'+' || buf_[pos_] == u'-')) {
        ++pos_;
      } else if (AtWord("OR")) {
        pos_ += 2;
      } else {
        return;
      }
      Term();
    }
  }
  void Term() {
    Factor();
    for (;;) {
      SkipWs();
      if (pos_ < n_ && (buf_[pos_] == u'*' || buf_[pos_] == u'/')) {
        ++pos_;
      } else if (AtWord("AND")) {
        pos_ += 3;
      } else if (AtWord("MOD")) {
        pos_ += 3;
      } else {
        return;
      }
      Factor();
    }
  }
  // Only the matching bracket is looked for; what stands between the two is not checked here.
  void Bracket() {
    const int m = RMMatchingBracket(buf_, pos_);
    if (m < 0) Fail(QStringLiteral("Need \"]\" here"));
    pos_ = m + 1;
  }
  void Factor() {
    SkipWs();
    if (pos_ >= n_) Fail(QStringLiteral("Need expression here"));
    const QChar c = buf_[pos_];
    if (c == u'(') {
      const Nested nested(*this, termDepth_);
      ++pos_;
      Expression();
      SkipWs();
      if (pos_ >= n_ || buf_[pos_] != u')') Fail(QStringLiteral("Need \")\" here"));
      ++pos_;
      return;
    }
    if (c == u'[') {
      Bracket();
      return;
    }
    if (c == u'+' || c == u'-') {
      const Nested nested(*this, termDepth_);
      ++pos_;
      Expression();
      return;
    }
    if (c == u'\'') {
      const int s = pos_;
      ++pos_;
      for (;;) {
        if (pos_ >= n_ || buf_[pos_] == u'\r') Fail(s, QStringLiteral("Need \"'\" here"));
        if (buf_[pos_] == u'\'') {
          // Two quotes in a row stand for a quote inside the text, so 'it''s' is read as one text.
          if (pos_ + 1 < n_ && buf_[pos_ + 1] == u'\'') {
            pos_ += 2;
            continue;
          }
          ++pos_;
          return;
        }
        ++pos_;
      }
    }
    if (c.isDigit()) {
      while (pos_ < n_ && buf_[pos_].isDigit()) ++pos_;
      // The point belongs to the number only when a digit follows: 1.5 is read whole, while 1.
      // stops before the point.
      if (pos_ + 1 < n_ && buf_[pos_] == u'.' && buf_[pos_ + 1].isDigit()) {
        ++pos_;
        while (pos_ < n_ && buf_[pos_].isDigit()) ++pos_;
      }
      return;
    }
    const QString word = PeekWord();
    if (word == u"NOT") {
      const Nested nested(*this, termDepth_);
      pos_ += 3;
      Expression();
      return;
    }
    // A keyword cannot be an operand, so a missing condition, as in "if then", is reported here
    // and not read as a variable called THEN.
    static const QStringList reserved = {"THEN", "DO", "TO", "ELSE", "END", "UNTIL", "BEGIN", "OR", "AND", "MOD"};
    if (!IsIdentStart(c) || reserved.contains(word)) Fail(QStringLiteral("Need expression here"));
    Identifier();
    if (pos_ < n_ && buf_[pos_] == u'[') {
      Bracket();
      return;
    }
    const int save = pos_;
    SkipWs();
    if (pos_ < n_ && buf_[pos_] == u'(') {
      const Nested nested(*this, termDepth_);
      ++pos_;
      // A call needs at least one argument: F() fails here, because no operand stands before the
      // closing bracket.
      Expression();
      for (;;) {
        SkipWs();
        if (pos_ < n_ && buf_[pos_] == u',') {
          ++pos_;
          Expression();
        } else if (pos_ < n_ && buf_[pos_] == u')') {
          ++pos_;
          return;
        } else {
          Fail(QStringLiteral("Need \",\" or \")\" here"));
        }
      }
    }
    pos_ = save;
  }

  // --- statements -------------------------------------------------------------
  // Statements recurse once per level of nesting: each kind has its own
  // function, so that a level holds only the frame of the kind it is.
  void Statement() {
    SkipWs();
    if (pos_ >= n_) return;
    const Nested nested(*this, statementDepth_);
    const int start = pos_;
    const QString word = PeekWord();
    // The closing word is left for StatementsUntil to consume. This is what allows a semicolon
    // before it: in "begin a; end" the second statement is empty and emits nothing.
    if (word == u"END" || word == u"UNTIL") return;
    if (word == u"BEGIN") return Block();
    if (word == u"IF") return IfStatement(start);
    if (word == u"REPEAT") return RepeatStatement();
    if (word == u"WHILE") return WhileStatement(start);
    if (word == u"FOR") return ForStatement(start);
    if (word == u"GOTO") return GotoStatement(start);
    if (!word.isEmpty() && word[0].isDigit() && LabelledStatement()) return;
    SimpleStatement(start);
  }

  void Block() {
    pos_ += 5;
    StatementsUntil("END", "Need \";\" or \"end\" here");
  }

  // Statements separated by ";" up to the keyword that closes them.
  void StatementsUntil(const char* closer, const char* message) {
    for (;;) {
      Statement();
      SkipWs();
      if (pos_ < n_ && buf_[pos_] == u';') {
        ++pos_;
        continue;
      }
      if (AtWord(closer)) {
        pos_ += int(qstrlen(closer));
        return;
      }
      Fail(QString::fromUtf8(message));
    }
  }

  void IfStatement(int start) {
    pos_ += 2;
    const QString cond = ExpressionText();
    Expect("THEN", "Need \"then\" here");
    const int jump = Emit(QChar(kJumpIfZero) + Target(0) + cond, start);
    Statement();
    if (AtWord("ELSE")) {
      const int elsePos = pos_;
      pos_ += 4;
      const int skip = Emit(QChar(kJump) + Target(0), elsePos);
      Patch(jump, int(code.size()));
      Statement();
      Patch(skip, int(code.size()));
    } else {
      Patch(jump, int(code.size()));
    }
  }

  void RepeatStatement() {
    pos_ += 6;
    const int first = int(code.size());
    StatementsUntil("UNTIL", "Need \";\" or \"until\" here");
    const int condPos = pos_;
    // A zero condition jumps back to the first line of the body, so the body runs at least once.
    // The target lies behind and is already known, so no patch is needed.
    Emit(QChar(kJumpIfZero) + Target(first) + ExpressionText(), condPos);
  }

  void WhileStatement(int start) {
    pos_ += 5;
    const QString cond = ExpressionText();
    Expect("DO", "Need \"do\" here");
    const int test = Emit(QChar(kJumpIfZero) + Target(0) + cond, start);
    Statement();
    Emit(QChar(kJump) + Target(test), start);
    Patch(test, int(code.size()));
  }

  void ForStatement(int start) {
    pos_ += 3;
    const QString var = Identifier();
    SkipWs();
    if (var.isEmpty() || buf_.mid(pos_, 2) != QLatin1String(":=")) Fail(QStringLiteral("Need \":=\" here"));
    pos_ += 2;
    const QString from = ExpressionText();
    Expect("TO", "Need \"to\" here");
    const QString to = ExpressionText();
    Expect("DO", "Need \"do\" here");
    Emit(var + u' ' + from, start);
    const int test = Emit(QChar(kJumpIfZero) + Target(0) + var + QStringLiteral("<=(") + to + u')', start);
    Statement();
    Emit(var + u' ' + var + QStringLiteral("+1"), start);
    Emit(QChar(kJump) + Target(test), start);
    Patch(test, int(code.size()));
  }

  void GotoStatement(int start) {
    pos_ += 4;
    SkipWs();
    const int labelPos = pos_;
    while (pos_ < n_ && buf_[pos_].isDigit()) ++pos_;
    if (pos_ == labelPos || (pos_ < n_ && IsIdentChar(buf_[pos_])))
      Fail(labelPos, QStringLiteral("\"goto\" label must be a number"));
    // The label may stand further down, so the line carries the label's digits for now; FixUp
    // replaces them with the real target.
    const int line = Emit(QChar(kJump) + buf_.mid(labelPos, pos_ - labelPos), start);
    gotos_.push_back(Goto{line, labelPos});
  }

  // "digits:" then a statement; false when the digits are no label.
  bool LabelledStatement() {
    int e = pos_;
    while (e < n_ && buf_[e].isDigit()) ++e;
    if (e >= n_ || buf_[e] != u':' || (e + 1 < n_ && buf_[e + 1] == u'=')) return false;
    // The name keeps its colon and is cut to kMaxLabelLength. FixUp builds its search name the
    // same way, and the two must stay alike for a goto to find its label.
    const QString name = buf_.mid(pos_, e - pos_ + 1).left(TRMInterpretator::kMaxLabelLength);
    bool known = false;
    for (const Label& l : labels_) known = known || l.name == name;
    if (!known) {
      if (int(labels_.size()) >= TRMInterpretator::kMaxLabels) Fail(QStringLiteral("Too many labels"));
      // The label stands for the index the next emitted line will get. A name met again is not
      // added, so the first place it was used counts.
      labels_.push_back(Label{name, int(code.size())});
    }
    pos_ = e + 1;
    Statement();
    return true;
  }

  // An assignment, a call without arguments or an expression.
  void SimpleStatement(int start) {
    if (pos_ < n_ && IsIdentStart(buf_[pos_])) {
      const QString name = Identifier();
      QString index;
      if (pos_ < n_ && buf_[pos_] == u'[') {
        const int s = pos_;
        Bracket();
        // For a[12] s is 1 and pos_ is 5 after the bracket, so mid(2, 2) gives 12. Without
        // brackets index stays null, which is how the code below tells a plain variable from an
        // array element.
        index = buf_.mid(s + 1, pos_ - s - 2);
      }
      SkipWs();
      if (buf_.mid(pos_, 2) == QLatin1String(":=")) {
        pos_ += 2;
        const QString value = ExpressionText();
        if (index.isNull())
          Emit(name + u' ' + value, start);
        else
          Emit(QChar(kEvaluate) + QStringLiteral("SETARRAY(") + name + QStringLiteral(", ") + index +
                   QStringLiteral(", ") + value + u')',
               start);
        return;
      }
      const QString next = PeekWord();
      // A name standing alone is a call without arguments and gets a dummy 0, so "exit" is emitted
      // as exit(0).
      if (index.isNull() &&
          (pos_ >= n_ || buf_[pos_] == u';' || next == u"END" || next == u"ELSE" || next == u"UNTIL")) {
        Emit(QChar(kEvaluate) + name + QStringLiteral("(0)"), start);
        return;
      }
      // Neither an assignment nor a bare name: go back and read it all again as one expression,
      // name included.
      pos_ = start;
    }
    Emit(QChar(kEvaluate) + ExpressionText(), start);
  }

  // Runs after the whole text is read, since a goto may point forward. Gotos come first, so the
  // loop below finds each jump with its two target characters and can pass it over. A postfix
  // error is reported at the source position kept in codePos for that line.
  void FixUp() {
    for (const Goto& g : gotos_) {
      const QString name = (code[g.line].mid(1) + u':').left(TRMInterpretator::kMaxLabelLength);
      int target = -1;
      for (const Label& l : labels_)
        if (l.name == name) target = l.line;
      if (target < 0) Fail(g.pos, QStringLiteral("Label %1 is not defined").arg(code[g.line].mid(1)));
      code[g.line] = QChar(kJump) + Target(target);
    }
    TRMParser parser;
    for (int i = 0; i < code.size(); ++i) {
      QString& line = code[i];
      try {
        switch (line[0].unicode()) {
          case kJumpIfZero:
            line = line.left(3) + parser.ToPostfix(line.mid(3));
            break;
          case kJump:
            break;
          case kEvaluate:
            line = line.left(1) + parser.ToPostfix(line.mid(1));
            break;
          default: {
            // Names hold no blanks, so the first one ends the name. It is kept in the line because
            // RunScript splits at the same place.
            const int blank = int(line.indexOf(u' '));
            line = line.left(blank + 1) + parser.ToPostfix(line.mid(blank + 1));
          }
        }
      } catch (const EParserError& e) {
        Fail(codePos[size_t(i)], QString::fromStdString(e.Message()));
      }
    }
  }

  QString buf_;
  int n_;
  int pos_ = 0;
  int statementDepth_ = -1;  // the script's one statement is level 0
  int termDepth_ = 0;
  std::vector<Label> labels_;
  std::vector<Goto> gotos_;
};

// The reverse of Target: 0x2C | (0x01 << 8) is 300. The line needs at least three characters,
// which RunScript checks before calling.
int TargetOf(const QString& line) { return line[1].unicode() | (line[2].unicode() << 8); }

}  // namespace

TRMInterpretator::TRMInterpretator() {
  // Both callbacks hold this object's address, so they are good only while it stays where it was
  // built.
  parser_.OnValue = [this](const QString& name, QVariant& value) { ResolveName(name, value); };
  parser_.OnFunctionCall = [this](const QString& name, const QVariant& p1, const QVariant& p2, const QVariant& p3,
                                  QVariant& val) { CallFunction(name, p1, p2, p3, val); };
}

void TRMInterpretator::CompileScript(const QStringList& Source, QStringList& Code, QStringList& Errors) {
  QString text;
  int bytes = 0;
  int overflowPos = -1;
  for (const QString& sourceLine : Source) {
    QString line = sourceLine;
    line.replace(u'\t', u' ');
    if (overflowPos < 0) {
      for (int i = 0; i < line.size(); ++i) {
        // The limit counts bytes in the GB encoding and not characters, with one more for each
        // line break. Text is still gathered after the limit is passed, so that Where can turn the
        // position into a line and column.
        bytes += endo::codepage::GbByteLength(char32_t(line[i].unicode()));
        if (bytes > kMaxSourceBytes) {
          overflowPos = int(text.size()) + i;
          break;
        }
      }
      if (overflowPos < 0 && ++bytes > kMaxSourceBytes) overflowPos = int(text.size() + line.size());
    }
    text += line;
    text += u'\r';
  }
  Code.clear();
  Errors.clear();
  Compiler compiler(text);
  if (overflowPos >= 0) {
    Errors.append(compiler.Where(overflowPos) + QStringLiteral(": Script is too long"));
    return;
  }
  try {
    compiler.Compile();
  } catch (const CompileError& e) {
    // The lines emitted so far are handed back with the error. Their jumps may still be unpatched
    // and their expressions infix, so callers must look at Errors before running them.
    Code = compiler.code;
    Errors.append(compiler.Where(e.pos) + QStringLiteral(": ") + e.message);
    return;
  }
  Code = compiler.code;
}

void TRMInterpretator::RunScript(const QStringList& Code) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(maxRunMilliseconds_);
  // The clock is read every so many steps: a step costs about a microsecond.
  constexpr long long kStepsPerClockRead = 1024;
  const int count = int(Code.size());
  long long steps = 0;
  int i = 0;
  // A jump to the index just past the last line is the normal way out, as for a loop that ends the
  // script.
  while (i >= 0 && i < count) {
    // Exactly maxSteps_ lines may run; the next one throws. Empty lines count as well.
    if (++steps > maxSteps_)
      throw EScriptError("Script stopped after " + std::to_string(maxSteps_) + " steps (endless loop?)");
    // The time is looked at between steps only, so a single slow evaluation is not cut short and
    // the run can go on past the deadline.
    if (steps % kStepsPerClockRead == 0 && Clock::now() > deadline)
      throw EScriptError("Script stopped after " + std::to_string(maxRunMilliseconds_) + " ms (endless loop?)");
    const QString& line = Code[i];
    if (line.isEmpty()) {
      ++i;
      continue;
    }
    switch (line[0].unicode()) {
      case kJumpIfZero:
        if (line.size() < 3) return;
        i = endo::report::Equal(parser_.CalcPostfix(line.mid(3)), 0) ? TargetOf(line) : i + 1;
        break;
      case kJump:
        if (line.size() < 3) return;
        i = TargetOf(line);
        break;
      case kEvaluate: {
        const QString expr = line.mid(1);
        // An exit call ends the run here and does not reach the parser. Results of other evaluated
        // lines are dropped; they run for their effects.
        if (expr.trimmed().compare(QLatin1String("EXIT(0)"), Qt::CaseInsensitive) == 0) return;
        parser_.CalcPostfix(expr);
        ++i;
        break;
      }
      default: {
        const int blank = int(line.indexOf(u' '));
        const QString name = blank < 0 ? line : line.left(blank);
        // A line with a name and no expression assigns 0.
        const QVariant value = blank < 0 ? QVariant(0) : parser_.CalcPostfix(line.mid(blank + 1));
        AssignName(name, value);
        ++i;
      }
    }
  }
}

void TRMInterpretator::CollectFunctionCalls(const QStringList& Code, const QStringList& FunctionNames,
                                            const TRMVariables* Variables, QStringList& CallList) {
  // Expressions are cut from the lines at the offsets RunScript uses, so a change to the line
  // layout must be made in both places and in FixUp.
  TRMFunctionSplitter splitter(&FunctionNames, &CallList, Variables);
  for (const QString& line : Code) {
    if (line.isEmpty()) continue;
    switch (line[0].unicode()) {
      case kJumpIfZero:
        splitter.FindCalls(line.mid(3));
        break;
      case kJump:
        break;
      case kEvaluate:
        splitter.FindCalls(line.mid(1));
        break;
      default: {
        const int blank = int(line.indexOf(u' '));
        if (blank >= 0) splitter.FindCalls(line.mid(blank + 1));
      }
    }
  }
}
