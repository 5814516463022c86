// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

#include "app/ErrorGuard.h"
#include "app/Globals.h"
#include "app/Main.h"
#include "app/MessageBoxes.h"
#include "app/Messages.h"
#include "app/WaitCursor.h"
#include "device/Device.h"
#include "measurement/Project.h"
#include "measurement/RunJournal.h"
#include "settings/SettingsStorage.h"
#include "windowpanel/WindowPanel.h"

namespace {
const TKeyPath General{QStringLiteral("General")};
// The carriage is driven back further than the delay line is long, so the
// initial limit switch stops it wherever it stood. Steps.
constexpr int32_t RollBackSteps = -100000;
// The one roll-back question of the start actions and of a refused Start.
bool AskRollBack() {
  return AskYesNo(
      Translate(QStringLiteral("Delay line carriage position is unknown. Roll back carriage to initial limit?")));
}
}  // namespace

// Runs once, 50 ms after the main window appeared, inside the central error
// guard: brings the instrument into a known state. A device that is not found
// ends the start actions with "Device not found" and its error's box; a failed
// roll-back skips the filter-table check. Main thread; blocks the window while
// the device works, under the hourglass.
void TfmMain::tmStartActionsTimer() {
  tmStartActions->stop();
  SetStatusText(0, Translate(QStringLiteral("Initialization...")));
  // Paint now: the event loop stays blocked while the device is searched.
  repaint();

  try {
    TWaitCursor wait;
    OpenDevice();
  } catch (...) {
    // The hourglass is gone before the error's box appears.
    SetStatusText(0, Translate(QStringLiteral("Device not found")));
    throw;
  }

  // Unknown: no position stored, -1 stored, or a run that moved the carriage
  // did not end cleanly (the stored position is stale then).
  if (!Device->CarriageKnown && AskRollBack()) RollBackCarriage();

  // No filter table was ever stored: the operator enters one in the settings
  // dialog, opened exactly as the Settings command opens it.
  if (AppSettings->ReadText(General, QStringLiteral("filterTable"), QString()).isEmpty())
    mnSettings->trigger();
}

void TfmMain::RollBackCarriage() {
  TWaitCursor wait;
  Device->ShiftMotor(TDevice::MotorCarriage, RollBackSteps);
}

void TfmMain::RequireKnownCarriage() {
  if (!Device || Device->CarriageKnown) return;
  if (!AskRollBack())
    RaiseError(QStringLiteral("Delay line carriage position is unknown. The run is not started."));
  if (!Device->Opened) OpenDevice();
  RollBackCarriage();
  // A roll-back that never met the limit (a carriage stalled on its way)
  // leaves the position as unknown as before.
  if (!Device->CarriageKnown)
    RaiseError(QStringLiteral("Delay line carriage position is unknown. The run is not started."));
}

void TfmMain::RecoverJournals() {
  const QList<TJournalInfo> journals = FindJournals(TRunJournal::Folder(FOptions.Simulator));
  for (const TJournalInfo &journal : journals) {
    // Each journal on its own: one that fails leaves the others to ask about.
    RunGuarded([&] {
      // Held from here on: a second copy of the program started meanwhile
      // neither offers nor deletes it. Gone or held elsewhere: not ours.
      std::unique_ptr<TJournalClaim> claim = TJournalClaim::Take(journal.FileName);
      if (!claim) return;
      if (!journal.StartTime.isValid()) {
        // Nothing in it can be recovered; the operator still decides.
        if (AskYesNo(TranslateFmt(
                QStringLiteral("The file \"%\" is not a readable run journal. Delete it?"),
                QStringList{QFileInfo(journal.FileName).fileName()})))
          claim->Remove();
        return;
      }
      const QString started =
          QLocale::system().toString(journal.StartTime.toLocalTime(), QLocale::ShortFormat);
      if (!AskYesNo(TranslateFmt(
              QStringLiteral("The run of project \"%\" started % did not end (% points measured). "
                             "Recover it?"),
              QStringList{journal.ProjectName, started, QString::number(journal.Points)})))
        return;
      auto *fm = new TfmProject;
      TWindowPanel::ShowForm(fm);
      fm->RecoverJournal(std::move(claim));
      // A recovered "Project 3" keeps New from naming another window the same.
      static const QRegularExpression numbered(QStringLiteral("^(.+) ([0-9]{1,6})$"));
      const QRegularExpressionMatch match = numbered.match(journal.ProjectName);
      if (match.hasMatch() && match.captured(1) == Translate(QStringLiteral("Project")))
        ProjectCounter = std::max(ProjectCounter, match.captured(2).toInt());
    });
  }
}
