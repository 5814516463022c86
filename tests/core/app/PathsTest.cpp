// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "TestEnvironment.h"
#include "app/Paths.h"

namespace {
// Sets an environment variable for one scope and restores it afterwards.
class TScopedEnv {
 public:
  // The constructor records whether the variable was set, and its old value, before overwriting
  // it. This lets the destructor tell a variable that was absent from one that was set to an empty
  // value.
  TScopedEnv(const char *name, const QByteArray &value)
      : FName(name), FHad(qEnvironmentVariableIsSet(name)), FOld(qgetenv(name)) {
    qputenv(name, value);
  }
  ~TScopedEnv() {
    // A variable that was absent is removed again rather than set to empty, so later tests see the
    // environment exactly as before.
    if (FHad)
      qputenv(FName, FOld);
    else
      qunsetenv(FName);
  }

 private:
  const char *FName;
  bool FHad;
  QByteArray FOld;
};
}  // namespace

// Every location is checked against TestRoot(). Settings go under config. Event logs and simulator
// state go under state. The catalogue and the language folder go under data.
TEST(Paths, EveryWrittenFileLiesBelowTheXdgFoldersOfTheTests) {
  const QString root = TestRoot();
  const struct {
    QString path, expected;
  } cases[] = {
      {TPaths::SettingsFile(), root + "/config/veltravor/veltravor.ini"},
      {TPaths::SimulatorSettingsFile(), root + "/config/veltravor/veltravor-simulator.ini"},
      {TPaths::EventLogFile(), root + "/state/veltravor/veltravor.log"},
      // Logs and state beside the instrument's log, not among the settings.
      {TPaths::SimulatorEventLogFile(), root + "/state/veltravor/veltravor-simulator.log"},
      {TPaths::SimulatorStateFile(), root + "/state/veltravor/veltravor-simulator.state"},
      {TPaths::CatalogueFile(), root + "/data/veltravor/veltravor.lng"},
      {TPaths::LanguageDir(), root + "/data/veltravor/LANGUAGE"},
  };
  for (const auto &c : cases) EXPECT_EQ(c.path, c.expected);
  ASSERT_FALSE(TPaths::LanguageDirs().isEmpty());
  // The first folder searched for languages is the one under data that LanguageDir() returns.
  EXPECT_EQ(TPaths::LanguageDirs().front(), TPaths::LanguageDir());
}

// A relative XDG_CONFIG_HOME and an empty XDG_STATE_HOME both fall back to the defaults under the
// home folder: ~/.config and ~/.local/state.
TEST(Paths, ARelativeXdgValueIsIgnored) {
  TScopedEnv config("XDG_CONFIG_HOME", "relative/config");
  TScopedEnv state("XDG_STATE_HOME", "");
  EXPECT_EQ(TPaths::SettingsFile(), QDir::homePath() + "/.config/veltravor/veltravor.ini");
  EXPECT_EQ(TPaths::EventLogFile(), QDir::homePath() + "/.local/state/veltravor/veltravor.log");
}

TEST(Paths, TheAdministratorsSettingsComeFromTheFirstConfigFolderHoldingThem) {
  const QString first = TestRoot() + "/xdg-a", second = TestRoot() + "/xdg-b";
  TScopedEnv dirs("XDG_CONFIG_DIRS", (first + ":" + second).toUtf8());
  // Neither listed folder holds veltravor.ini yet, so the result is an empty string.
  EXPECT_EQ(TPaths::SystemSettingsFile(), "");

  // The file is created only in the second folder, which shows that the search passes over a
  // folder that lacks it.
  QDir().mkpath(second + "/veltravor");
  QFile file(second + "/veltravor/veltravor.ini");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  EXPECT_EQ(TPaths::SystemSettingsFile(), second + "/veltravor/veltravor.ini");
}
