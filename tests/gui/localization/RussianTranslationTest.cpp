// SPDX-License-Identifier: GPL-3.0-or-later
// The Russian dictionary shipped with the program translates every text the
// program shows: the texts that its windows and dialogs collect in the
// catalogue when they open, every message that the sources pass to the
// translator (also those raised from handlers that no test drives) and the
// pulse report's notes. A text added without its translation fails here, with
// the list of what is missing (the dictionary is one sorted text file: add
// the lines). Opening everything in Russian records no Russian text in the
// catalogue as an English source text.
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QRegularExpression>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <memory>

#include "../app/ShellTestSupport.h"
#include "TestEnvironment.h"
#include "adjustment/MoveFilter.h"
#include "adjustment/MoveSM.h"
#include "app/About.h"
#include "app/FileDialogs.h"
#include "app/Globals.h"
#include "app/Main.h"
#include "app/Messages.h"
#include "app/Paths.h"
#include "app/TextFile.h"
#include "localization/Dictionary.h"
#include "localization/LanguageList.h"
#include "localization/TranslationEditor.h"
#include "localization/Translator.h"
#include "measurement/PulseReportDialog.h"
#include "measurement/RemoveGraph.h"
#include "settings/Settings.h"
#include "simulator/SimulatorLink.h"

namespace {
const QString SourceDir = QStringLiteral(VELTRAVOR_SOURCE_DIR);
const QString DictionaryFile = SourceDir + QStringLiteral("/data/localization/Русский.lng");

// Texts the translator returns unchanged whatever the dictionary holds.
bool NeedsNoTranslation(const QString &text) {
  TDictionary probe;
  probe.Lookup(text, true, true);
  return probe.Count() == 0;
}

// The texts of a list that the dictionary leaves untranslated, one per line;
// each is also printed as a dictionary line to fill in (a failure message is
// cut short).
QString Untranslated(const TDictionary &russian, const QStringList &texts) {
  QStringList missing;
  for (const QString &text : texts) {
    if (NeedsNoTranslation(text)) continue;
    const qsizetype i = russian.IndexOf(text);
    if (i < 0 || russian.Value(i).Value.trimmed().isEmpty()) missing << text;
  }
  missing.removeDuplicates();
  std::sort(missing.begin(), missing.end(),
            [](const QString &a, const QString &b) { return TDictionary::CompareKeys(a, b) < 0; });
  for (const QString &text : missing)
    qInfo().noquote() << "untranslated:" << TDictionary::EncodeText(text) + "<=>";
  return missing.join(u'\n');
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
    if (c == u'u' && i + 4 < literal.size()) {
      out += QChar(char16_t(literal.mid(i + 1, 4).toUShort(nullptr, 16)));
      i += 4;
      continue;
    }
    out += c == u'n' ? QChar(u'\n') : c == u't' ? QChar(u'\t') : c == u'r' ? QChar(u'\r') : c;
  }
  return out;
}

// Adjacent C string literals joined into one text.
QString JoinLiterals(const QString &source) {
  static const QRegularExpression literal(QString::fromLatin1("\"((?:[^\"\\\\]|\\\\.)*)\""));
  QString text;
  for (auto part = literal.globalMatch(source); part.hasNext();)
    text += Unescape(part.next().captured(1));
  return text;
}

QString ReadSource(const QString &fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

QStringList SourceFiles() {
  QStringList files;
  QDirIterator it(SourceDir + "/src", {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next();
  files.sort();
  return files;
}

// The translator's own plumbing, which passes on the texts it is given.
bool IsPlumbing(const QString &relative) {
  static const QStringList files = {"src/core/app/Messages.h", "src/core/app/Messages.cpp",
                                    "src/core/localization/Translator.h",
                                    "src/core/localization/Translator.cpp"};
  return files.contains(relative);
}

// Calls that hand the translator a text in a variable, each with the place
// this test takes the texts from: the pulse report's notes (ReportNotes).
const QStringList Forwarders = {"src/page/ReportPage.cpp: key"};

// Every literal text passed to Translate, TranslateFmt or RaiseError in the
// program's sources, adjacent literals joined. A call that passes anything
// else (a variable, a parameter, a constant) hides its texts from this scan:
// it goes to unscanned, "file: argument", unless it is the translator's
// plumbing or a known forwarder.
QStringList MessagesInSources(QStringList *unscanned) {
  static const QRegularExpression call(
      QString::fromLatin1("(?<![\\w>.])(?:Translate|TranslateFmt|RaiseError)\\(\\s*+"));
  static const QRegularExpression literalArgument(
      QString::fromLatin1("\\G(?:QStringLiteral\\(\\s*)?((?:\"(?:[^\"\\\\]|\\\\.)*\"\\s*)+)"));
  static const QRegularExpression argument(QString::fromLatin1("\\G[^,()]*"));
  QStringList texts;
  for (const QString &fileName : SourceFiles()) {
    const QString source = ReadSource(fileName);
    const QString relative = QDir(SourceDir).relativeFilePath(fileName);
    for (auto m = call.globalMatch(source); m.hasNext();) {
      const qsizetype at = m.next().capturedEnd();
      const QRegularExpressionMatch literal =
          literalArgument.match(source, at, QRegularExpression::NormalMatch,
                                QRegularExpression::AnchorAtOffsetMatchOption);
      if (literal.hasMatch()) {
        texts << JoinLiterals(literal.captured(1));
        continue;
      }
      const QString what = relative + ": " +
                           argument
                               .match(source, at, QRegularExpression::NormalMatch,
                                      QRegularExpression::AnchorAtOffsetMatchOption)
                               .captured()
                               .simplified();
      if (!IsPlumbing(relative) && !Forwarders.contains(what)) *unscanned << what;
    }
  }
  return texts;
}

// The notes of the pulse report as the window looks them up: each note the
// core words, its Qt placeholders filled with a number, turned into its key.
QStringList ReportNotes() {
  static const QRegularExpression note(QString::fromLatin1(
      "Notes\\s*<<\\s*(?:QStringLiteral\\(|QString\\()?\\s*((?:\"(?:[^\"\\\\]|\\\\.)*\"\\s*)+)"));
  static const QRegularExpression placeholder(QStringLiteral("%[1-9]"));
  const QString source = ReadSource(SourceDir + "/src/core/measurement/PulseReport.cpp");
  QStringList keys;
  for (auto m = note.globalMatch(source); m.hasNext();)
    keys << ReportNoteKey(JoinLiterals(m.next().captured(1)).replace(placeholder, "12.5"));
  return keys;
}

// Every window and dialog of the program opened once, as the operator
// would open it.
// filterCaptions: the settings dialog's filter grid captions as shown.
void OpenEveryWindowAndDialog(TfmMain *main, QStringList *filterCaptions = nullptr) {
  TBoxRecorder boxes(QMessageBox::No);
  TDialogRecorder dialogs;
  dialogs.Act = [filterCaptions](QDialog &dialog) {
    if (auto *settings = qobject_cast<TfmSettings *>(&dialog)) {
      if (filterCaptions) {
        const QAbstractItemModel *model = settings->grFilter->model();
        for (int column = 1; column < model->columnCount(); ++column)
          *filterCaptions << model->headerData(column, Qt::Horizontal).toString();
      }
      settings->btLanguage->click();
    } else if (auto *list = qobject_cast<TfmLanguageList *>(&dialog)) {
      list->edInsert->click();
    }
    return int(QDialog::Rejected);
  };
  main->mnSettings->trigger();
  QCOMPARE(dialogs.Names, (QStringList{"fmSettings", "fmLanguageList", "fmTranslationEditor"}));
  { TfmAbout about(main); }
  { TfmTranslationEditor existing(QStringLiteral("Русский"), main); }
  { TfmMoveSM carriage(main); }
  { TfmMoveFilter wheel(main); }
  { TfmRemoveGraph graphs({"/data/a", "/data/b"}, main); }
  { TfmPulseReport report("Project", {}, main); }
  main->mnLog->trigger();
  main->mnNew->trigger();
  main->mnAdjustment->trigger();
  QVERIFY(boxes.Requests.isEmpty());
}

std::unique_ptr<TfmMain> StartMain() {
  TStartOptions options;
  options.CreateLink = [](const QString &) {
    TSimulatorConfig config;
    config.Speed = 0;
    config.KeepState = false;
    return std::make_unique<TSimulatorLink>(config);
  };
  auto main = std::make_unique<TfmMain>(options);
  main->tmStartActions->stop();
  main->show();
  if (!QTest::qWaitForWindowExposed(main.get())) return {};
  return main;
}

// The shipped Russian dictionary in the user's language folder.
void InstallRussian() {
  QDir().mkpath(TPaths::LanguageDir());
  const QString installed = TPaths::LanguageDir() + "/Русский.lng";
  QFile::remove(installed);
  QVERIFY(QFile::copy(DictionaryFile, installed));
}

// A text written in the Cyrillic alphabet: never an English source text.
bool IsCyrillic(const QString &text) {
  return std::any_of(text.begin(), text.end(),
                     [](QChar c) { return c.unicode() >= 0x400 && c.unicode() <= 0x4FF; });
}

// The filter names of the file dialog of a kind, read from the dialog itself.
QStringList FileDialogFilters(TFileDialogKind kind) {
  QStringList filters;
  QTimer::singleShot(0, [&filters] {
    QTRY_VERIFY(qobject_cast<QFileDialog *>(QApplication::activeModalWidget()));
    auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
    filters = dialog->nameFilters();
    dialog->reject();
  });
  ExecFileDialog(kind, QString());
  return filters;
}
}  // namespace

class RussianTranslationTest : public QObject {
  Q_OBJECT

  TDictionary FRussian{QStringLiteral("Русский")};

 private slots:
  void initTestCase() {
    QApplication::setApplicationDisplayName("Veltravor");
    QVERIFY2(QFile::exists(DictionaryFile), qPrintable(DictionaryFile));
    FRussian.LoadFromFile(DictionaryFile);
    QVERIFY(FRussian.Count() > 0);
  }

  // The file as a translator keeps it: one entry per line, sorted, no key
  // twice (a second one would be dropped on loading), every translation with
  // as many "%" signs as its text, since values fill them in order.
  void fileIsWellFormed() {
    QStringList lines;
    QVERIFY(ReadTextLines(DictionaryFile, lines));
    QStringList problems;
    QString previous;
    for (const QString &line : lines) {
      const QString key = TDictionary::DecodeText(TDictionary::ExtractKey(line));
      if (key.isEmpty()) {
        problems << "no separator: " + line;
        continue;
      }
      const QString value = TDictionary::DecodeText(line.mid(line.indexOf(u"<=>") + 3));
      if (!previous.isEmpty() && TDictionary::CompareKeys(previous, key) >= 0)
        problems << "out of order or twice: " + key;
      if (key.count(u'%') != value.count(u'%')) problems << "\"%\" signs differ: " + key;
      if (value.trimmed().isEmpty()) problems << "no translation: " + key;
      previous = key;
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
  }

  // Every window and dialog of the program opened once; what they collected
  // in the catalogue must be translated.
  void everyWindowAndDialogIsTranslated() {
    auto main = StartMain();
    QVERIFY(main);
    OpenEveryWindowAndDialog(main.get());

    TDictionary &catalogue = Translator->Catalogue();
    QStringList collected;
    for (qsizetype i = 0; i < catalogue.Count(); ++i) collected << catalogue.Key(i);
    QVERIFY(collected.contains("Settings"));
    QVERIFY(collected.contains("Translated: % from %"));
    const QString missing = Untranslated(FRussian, collected);
    QVERIFY2(missing.isEmpty(), qPrintable("no Russian translation for:\n" + missing));
    TBoxRecorder boxes(QMessageBox::No);
    main.reset();
  }

  // Messages appear only when something happens: they are taken from the
  // sources instead, whichever handler shows or raises them.
  void everyMessageIsTranslated() {
    QStringList unscanned;
    const QStringList messages = MessagesInSources(&unscanned);
    QVERIFY2(unscanned.isEmpty(),
             qPrintable("texts passed to the translator in a variable, hidden from this check "
                        "(pass the literal):\n" +
                        unscanned.join(u'\n')));
    QVERIFY(messages.contains("Can not change settings during project execution."));
    QVERIFY(messages.contains("Device communication error %."));
    QVERIFY(messages.contains("Shift filter wheel to final limit?"));
    QVERIFY(messages.contains("Veltravor projects (*.vtp)"));
    const QString missing = Untranslated(FRussian, messages);
    QVERIFY2(missing.isEmpty(), qPrintable("no Russian translation for:\n" + missing));
  }

  // The pulse report's notes, looked up with their numbers taken out.
  void everyReportNoteIsTranslated() {
    const QStringList notes = ReportNotes();
    QVERIFY2(notes.size() >= 10, qPrintable("the pulse report's notes were not found in its "
                                            "source: teach ReportNotes how they are written"));
    QVERIFY(notes.contains("Only % pixels lie above % of the peak; a fit needs %: no fit."));
    const QString missing = Untranslated(FRussian, notes);
    QVERIFY2(missing.isEmpty(), qPrintable("no Russian translation for:\n" + missing));
  }

  // A note is shown in the operator's language with its numbers in place.
  void reportNotesAreShownTranslated() {
    QStringList values;
    QCOMPARE(
        ReportNoteKey("Only 7 pixels lie above 30 % of the peak; a fit needs 9: no fit.", &values),
        QString("Only % pixels lie above % of the peak; a fit needs %: no fit."));
    QCOMPARE(values, (QStringList{"7", "30 %", "9"}));
    QCOMPARE(ReportNoteKey("The sech\u00B2 fit did not converge.", &values),
             QString("The sech\u00B2 fit did not converge."));

    auto main = StartMain();
    QVERIFY(main);
    InstallRussian();
    Translator->SetLanguage(QStringLiteral("Русский"));
    TPulseReport report;
    report.Notes << "No pixel is measured: there is nothing to report."
                 << "Fewer than 40 pixels lie 2.5 ps or more from the main peak: no pedestal.";
    const QString text = PulseReportWindowText(report);
    const QString expected =
        FRussian
            .Value(FRussian.IndexOf("Fewer than % pixels lie % ps or more from the main "
                                    "peak: no pedestal."))
            .Value;
    QVERIFY(!expected.isEmpty());
    QVERIFY2(text.contains(FormatMessage(expected, QStringList{"40", "2.5"})), qPrintable(text));
    QVERIFY2(!text.contains("No pixel is measured"), qPrintable(text));
    QVERIFY2(!text.contains("Not determined"), qPrintable(text));
    TBoxRecorder boxes(QMessageBox::No);
    main.reset();
  }

  // The file dialogs name their filters in the interface language: English
  // texts, translated.
  void fileDialogFiltersFollowTheLanguage() {
    auto main = StartMain();
    QVERIFY(main);
    SetFileDialogHook({});
    QCOMPARE(FileDialogFilters(TFileDialogKind::ProjectOpen),
             QStringList{"Veltravor projects (*.vtp)"});
    QCOMPARE(FileDialogFilters(TFileDialogKind::ProjectSave),
             QStringList{"Veltravor projects (*.vtp)"});
    QCOMPARE(FileDialogFilters(TFileDialogKind::ExportSave),
             QStringList{"ASCII text files (*.dat)"});
    QCOMPARE(FileDialogFilters(TFileDialogKind::ReportSave),
             (QStringList{"JSON (*.json)", "Text (*.txt)"}));

    InstallRussian();
    Translator->SetLanguage(QStringLiteral("Русский"));
    for (TFileDialogKind kind :
         {TFileDialogKind::ProjectOpen, TFileDialogKind::ExportSave, TFileDialogKind::ReportSave}) {
      const QStringList filters = FileDialogFilters(kind);
      QVERIFY(!filters.isEmpty());
      QVERIFY2(IsCyrillic(filters.last()), qPrintable(filters.join(u'|')));
    }
    TBoxRecorder boxes(QMessageBox::No);
    main.reset();
  }

  // With the Russian dictionary selected, opening everything and closing the
  // program leaves only English texts in the catalogue: a caption goes
  // through the translator once, from its English text.
  void russianInterfaceKeepsTheCatalogueEnglish() {
    InstallRussian();
    QFile::remove(TPaths::CatalogueFile());
    QFile::remove(TPaths::SettingsFile());
    QVERIFY(WriteTextLines(TPaths::SettingsFile(), {"[Settings]", "Language=Русский"}));

    auto main = StartMain();
    QVERIFY(main);
    QCOMPARE(main->mnSettings->text(), QString("Настройки"));
    QStringList filterCaptions;
    OpenEveryWindowAndDialog(main.get(), &filterCaptions);
    // The settings dialog is translated before its filter table is loaded.
    QCOMPARE(filterCaptions, (QStringList{"Пропускание, %", "Положение"}));
    {
      TBoxRecorder boxes(QMessageBox::No);
      main.reset();
    }

    QStringList lines;
    QVERIFY(ReadTextLines(TPaths::CatalogueFile(), lines));
    QVERIFY(lines.size() > 100);
    QStringList russian;
    for (const QString &line : lines)
      if (IsCyrillic(TDictionary::ExtractKey(line))) russian << line;
    QVERIFY2(russian.isEmpty(),
             qPrintable("translated texts recorded as source texts:\n" + russian.join(u'\n')));
  }
};

VELTRAVOR_TEST_MAIN(RussianTranslationTest)
#include "RussianTranslationTest.moc"
