// SPDX-License-Identifier: GPL-3.0-or-later
// The user manuals (doc/, English and Russian) checked against themselves and
// against the program: every link inside a manual, to the other edition and
// to a picture leads somewhere; every heading is in the table of contents;
// every text a manual quotes as the program's own is one the program shows.
//
// A manual marks a quoted program text as <span class="msg">…</span> (inside
// the quotation marks of its language) and the message table's first column
// as <td class="msg">. In a marked text "…" or "%" stands for a value, and
// " / " separates several texts. The English edition's texts must be texts of
// the program's sources or keys of the shipped dictionary; the Russian
// edition's texts must be translations in the shipped dictionary, or program
// texts that the dictionary does not translate (the command line's, the
// untranslated device messages). The displayed error box appends "." to a
// text that ends in a letter, a digit or "?", so a quote may carry it.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include "localization/Dictionary.h"

namespace {
const QString SourceDir = QStringLiteral(VELTRAVOR_SOURCE_DIR);
const QString DocDir = SourceDir + QStringLiteral("/doc");
const QString EnglishManual = QStringLiteral("User manual.html");
const QString RussianManual = QStringLiteral("Руководство пользователя.html");

QString ReadUtf8(const QString &fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

// Markup to plain text: tags dropped, the entities the manuals use decoded,
// blanks folded to single spaces.
QString PlainText(QString html) {
  static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  html.remove(tag);
  html.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
  html.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
  html.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
  html.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
  html.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
  html.replace(QChar(0x2212), u'-');  // typographic minus
  return html.replace(blanks, QStringLiteral(" ")).trimmed();
}

QSet<QString> Ids(const QString &html) {
  static const QRegularExpression id(QStringLiteral(R"re(\bid="([^"]+)")re"));
  QSet<QString> ids;
  for (auto m = id.globalMatch(html); m.hasNext();) ids.insert(m.next().captured(1));
  return ids;
}

// C string literal (the text between the quotes) to its value.
QString Unescape(const QString &literal) {
  QString out;
  for (qsizetype i = 0; i < literal.size(); ++i) {
    if (literal[i] != u'\\' || i + 1 == literal.size()) {
      out += literal[i];
      continue;
    }
    const QChar c = literal[++i];
    out += c == u'n' ? QChar(u'\n') : c == u't' ? QChar(u'\t') : c == u'r' ? QChar(u'\r') : c;
  }
  return out;
}

// The string literals of a C++ source, adjacent literals joined; comments,
// character literals and raw strings skipped, so that a quote in them does not
// pair the wrong marks.
QStringList Literals(const QString &source) {
  QStringList texts;
  QString current;
  bool open = false;
  qsizetype lastEnd = -1;
  const qsizetype n = source.size();
  for (qsizetype i = 0; i < n;) {
    const QChar c = source[i];
    if (source.mid(i, 2) == QStringLiteral("//")) {
      const qsizetype j = source.indexOf(u'\n', i);
      i = j < 0 ? n : j;
    } else if (source.mid(i, 2) == QStringLiteral("/*")) {
      const qsizetype j = source.indexOf(QStringLiteral("*/"), i + 2);
      i = j < 0 ? n : j + 2;
    } else if (c == u'\'') {
      qsizetype j = i + 1;
      while (j < n && source[j] != u'\'' && source[j] != u'\n') j += source[j] == u'\\' ? 2 : 1;
      i = j + 1;
    } else if (c == u'"' && i > 0 && source[i - 1] == u'R') {
      const qsizetype paren = source.indexOf(u'(', i);
      if (paren < 0) break;
      const QString close = u')' + source.mid(i + 1, paren - i - 1) + u'"';
      const qsizetype j = source.indexOf(close, paren);
      i = j < 0 ? n : j + close.size();
    } else if (c == u'"') {
      qsizetype j = i + 1;
      while (j < n && source[j] != u'"') j += source[j] == u'\\' ? 2 : 1;
      const QString text = Unescape(source.mid(i + 1, j - i - 1));
      if (open && source.mid(lastEnd, i - lastEnd).trimmed().isEmpty()) {
        current += text;
      } else {
        if (open) texts << current;
        current = text;
        open = true;
      }
      lastEnd = j + 1;
      i = j + 1;
    } else {
      ++i;
    }
  }
  if (open) texts << current;
  return texts;
}

// Every string literal of the program's sources.
QStringList LiteralsInSources() {
  QStringList texts;
  QDirIterator files(SourceDir + "/src", {"*.cpp", "*.h"}, QDir::Files,
                     QDirIterator::Subdirectories);
  while (files.hasNext())
    for (const QString &text : Literals(ReadUtf8(files.next())))
      if (!text.trimmed().isEmpty()) texts << text;
  return texts;
}

// A set of texts a quote may be: exact texts, and texts with values ("%"),
// each of which matches any run of characters in the quote.
class TTextSet {
 public:
  void Add(const QString &text) {
    static const QRegularExpression argument(QStringLiteral("%[1-9]"));
    const QString plain = PlainText(
        QString(text).replace(u'\n', u' ').replace(u'\r', u' ').replace(argument, QStringLiteral("%")));
    if (plain.isEmpty()) return;
    if (!plain.contains(u'%')) {
      FExact.insert(plain);
      return;
    }
    // "%" alone, or with a word or two, would stand for any quote.
    if (QString(plain).remove(u'%').remove(u' ').size() < 4) return;
    QStringList parts = plain.split(u'%');
    for (QString &part : parts) part = QRegularExpression::escape(part);
    const QString pattern = parts.join(QStringLiteral(".*"));
    FPatterns << QRegularExpression(QStringLiteral("^(?:") + pattern + QStringLiteral(")$"));
  }

  // The quote as the manual writes it: "…" stands for a value.
  bool Contains(QString quote) const {
    quote.replace(QChar(0x2026), u'%');
    for (const QString &candidate : {quote, quote.endsWith(u'.') ? quote.chopped(1) : QString()}) {
      if (candidate.isEmpty()) continue;
      if (FExact.contains(candidate)) return true;
      for (const QRegularExpression &pattern : FPatterns)
        if (pattern.match(candidate).hasMatch()) return true;
    }
    return false;
  }

 private:
  QSet<QString> FExact;
  QList<QRegularExpression> FPatterns;
};

// The texts a manual marks as the program's own, each alternative on its own:
// class "msg" in the manual's language, "en msg" the English original that
// the Russian edition gives beside it.
QStringList MarkedTexts(const QString &html, bool english) {
  static const QRegularExpression marked(
      QStringLiteral(R"re(<(span|td) class="(msg|en msg)">(.*?)</\1>)re"),
      QRegularExpression::DotMatchesEverythingOption);
  QStringList texts;
  for (auto m = marked.globalMatch(html); m.hasNext();) {
    const QRegularExpressionMatch match = m.next();
    if ((match.captured(2) == QStringLiteral("en msg")) != english) continue;
    for (const QString &text : PlainText(match.captured(3)).split(QStringLiteral(" / ")))
      texts << text.trimmed();
  }
  return texts;
}

struct TManual {
  QString FileName;
  QString Html;
};

class Manuals : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const QString &name : {EnglishManual, RussianManual})
      FManuals.push_back({name, ReadUtf8(DocDir + "/" + name)});
  }
  static std::vector<TManual> FManuals;
};
std::vector<TManual> Manuals::FManuals;

TEST_F(Manuals, EveryLinkAndPictureLeadsSomewhere) {
  static const QRegularExpression reference(QStringLiteral(R"re(\b(href|src)="([^"]*)")re"));
  for (const TManual &manual : FManuals) {
    ASSERT_FALSE(manual.Html.isEmpty()) << manual.FileName.toStdString();
    QStringList broken;
    for (auto m = reference.globalMatch(manual.Html); m.hasNext();) {
      const QString target = QUrl::fromPercentEncoding(m.next().captured(2).toUtf8());
      if (target.contains(QStringLiteral("://")) || target.startsWith(QStringLiteral("mailto:")))
        continue;
      const qsizetype hash = target.indexOf(u'#');
      const QString file = hash < 0 ? target : target.left(hash);
      const QString anchor = hash < 0 ? QString() : target.mid(hash + 1);
      const QString html = file.isEmpty() ? manual.Html : ReadUtf8(DocDir + "/" + file);
      if (!file.isEmpty() && !QFile::exists(DocDir + "/" + file))
        broken << target;
      else if (!anchor.isEmpty() && !Ids(html).contains(anchor))
        broken << target;
    }
    EXPECT_TRUE(broken.isEmpty()) << manual.FileName.toStdString() << ":\n"
                                  << broken.join(u'\n').toStdString();
  }
}

// README's links and pictures, relative to the repository.
TEST_F(Manuals, ReadmeLinksLeadSomewhere) {
  static const QRegularExpression link(QStringLiteral(R"re(\]\(([^)\s]+)\))re"));
  const QString readme = ReadUtf8(SourceDir + "/README.md");
  ASSERT_FALSE(readme.isEmpty());
  QStringList broken;
  for (auto m = link.globalMatch(readme); m.hasNext();) {
    const QString target = QUrl::fromPercentEncoding(m.next().captured(1).toUtf8());
    if (target.contains(QStringLiteral("://"))) continue;
    if (!QFile::exists(SourceDir + "/" + target.section(u'#', 0, 0))) broken << target;
  }
  EXPECT_TRUE(broken.isEmpty()) << broken.join(u'\n').toStdString();
}

// Both editions have the same sections under the same ids, every heading is
// reached from the table of contents, and each links to the other edition.
TEST_F(Manuals, ContentsListEverySectionAndTheEditionsMatch) {
  static const QRegularExpression heading(QStringLiteral(R"re(<h([23])( id="([^"]*)")?>)re"));
  static const QRegularExpression toc(QStringLiteral(R"re(<nav class="toc">(.*?)</nav>)re"),
                                      QRegularExpression::DotMatchesEverythingOption);
  QList<QStringList> sections;
  for (const TManual &manual : FManuals) {
    const QString contents = toc.match(manual.Html).captured(1);
    EXPECT_FALSE(contents.isEmpty()) << manual.FileName.toStdString();
    QStringList ids, missing;
    for (auto m = heading.globalMatch(manual.Html); m.hasNext();) {
      const QRegularExpressionMatch h = m.next();
      const QString id = h.captured(3);
      if (id == QStringLiteral("contents")) continue;
      if (id.isEmpty()) {
        missing << QStringLiteral("a heading without id at offset %1").arg(h.capturedStart());
        continue;
      }
      ids << id;
      if (!contents.contains(QStringLiteral("href=\"#%1\"").arg(id))) missing << id;
    }
    EXPECT_TRUE(missing.isEmpty()) << manual.FileName.toStdString() << ", not in the contents:\n"
                                   << missing.join(u'\n').toStdString();
    sections << ids;
    const QString other = manual.FileName == EnglishManual ? RussianManual : EnglishManual;
    static const QRegularExpression href(QStringLiteral(R"re(\bhref="([^"#]*))re"));
    bool linked = false;
    for (auto m = href.globalMatch(manual.Html); m.hasNext();)
      if (QUrl::fromPercentEncoding(m.next().captured(1).toUtf8()) == other) linked = true;
    EXPECT_TRUE(linked) << manual.FileName.toStdString() << " has no link to "
                        << other.toStdString();
  }
  ASSERT_EQ(sections.size(), 2);
  EXPECT_EQ(sections[0], sections[1]) << "the editions' sections differ";
}

TEST_F(Manuals, QuotedProgramTextsAreTheProgramsOwn) {
  TDictionary russian(QStringLiteral("Русский"));
  russian.LoadFromFile(SourceDir + "/data/localization/Русский.lng");
  ASSERT_GT(russian.Count(), 100);

  TTextSet english, translated;
  const QStringList literals = LiteralsInSources();
  ASSERT_GT(literals.size(), 500);
  for (const QString &text : literals) {
    english.Add(text);
    // Texts the dictionary does not translate are shown as they are.
    const qsizetype i = russian.IndexOf(text);
    if (i < 0 || russian.Value(i).Value.trimmed().isEmpty()) translated.Add(text);
  }
  for (qsizetype i = 0; i < russian.Count(); ++i) {
    english.Add(russian.Key(i));
    translated.Add(russian.Value(i).Value);
  }

  for (const TManual &manual : FManuals) {
    const bool isEnglish = manual.FileName == EnglishManual;
    const QStringList quoted = MarkedTexts(manual.Html, false);
    EXPECT_GT(quoted.size(), 50) << manual.FileName.toStdString();
    QStringList foreign;
    for (const QString &text : quoted)
      if (!(isEnglish ? english : translated).Contains(text)) foreign << text;
    for (const QString &text : MarkedTexts(manual.Html, true))
      if (!english.Contains(text)) foreign << text;
    foreign.removeDuplicates();
    EXPECT_TRUE(foreign.isEmpty()) << manual.FileName.toStdString()
                                   << ", texts the program does not show:\n"
                                   << foreign.join(u'\n').toStdString();
  }
}

// Dictionary lines a manual shows as examples are lines of the shipped dictionary.
TEST_F(Manuals, DictionaryExamplesAreTheShippedDictionarys) {
  TDictionary russian(QStringLiteral("Русский"));
  russian.LoadFromFile(SourceDir + "/data/localization/Русский.lng");
  static const QRegularExpression pre(QStringLiteral("<pre>(.*?)</pre>"),
                                      QRegularExpression::DotMatchesEverythingOption);
  for (const TManual &manual : FManuals) {
    QStringList wrong;
    int examples = 0;
    for (auto block = pre.globalMatch(manual.Html); block.hasNext();) {
      for (const QString &example : block.next().captured(1).split(u'\n')) {
        const qsizetype separator = example.indexOf(QStringLiteral("&lt;=&gt;"));
        if (separator < 0) continue;
        const QString key = PlainText(example.left(separator));
        const QString value = PlainText(example.mid(separator + 9));
        const qsizetype i = russian.IndexOf(key);
        ++examples;
        if (i < 0 || russian.Value(i).Value != value) wrong << key + "<=>" + value;
      }
    }
    EXPECT_GT(examples, 0) << manual.FileName.toStdString();
    EXPECT_TRUE(wrong.isEmpty()) << manual.FileName.toStdString() << ":\n"
                                 << wrong.join(u'\n').toStdString();
  }
}

// A quoted sentence (it ends in ".", "?" or ":") that is not marked as the
// program's text escapes the check above: mark it, or word it as the manual's own.
TEST_F(Manuals, QuotedSentencesAreMarked) {
  static const QRegularExpression quote(QStringLiteral("(?:“([^”]*)”|«([^»]*)»)"));
  for (const TManual &manual : FManuals) {
    QStringList unmarked;
    for (auto m = quote.globalMatch(manual.Html); m.hasNext();) {
      const QRegularExpressionMatch q = m.next();
      const QString inner = q.captured(1) + q.captured(2);
      if (inner.contains(QStringLiteral("class=\"msg\""))) continue;
      const QString text = PlainText(inner);
      if (text.contains(u' ') && QRegularExpression(QStringLiteral("[.?:]$")).match(text).hasMatch())
        unmarked << text;
    }
    EXPECT_TRUE(unmarked.isEmpty()) << manual.FileName.toStdString() << ":\n"
                                    << unmarked.join(u'\n').toStdString();
  }
}
}  // namespace
