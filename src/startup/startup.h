// The updater from start to exit: the two instance locks, the install-folder lookup, the consent
// question, the progress dialog around the one update run, and the report of its result.
#pragma once
#include <cstdint>

#include "install/update_run.h"

// The updater's own lock (one updater at a time) and the game engine's lock, which the game, its
// launcher and its uninstaller hold while they run. No namespace prefix: the names are the ones
// those programs use.
constexpr char UPDATER_LOCK_NAME[] = "Updater for Glasswick is executing.";
constexpr char ENGINE_LOCK_NAME[] = "Ostrevane for Vorlintide is executing.";

// HKEY_LOCAL_MACHINE\Software\<company>\<product>, value "InstalledFolder" (REG_SZ).
constexpr char COMPANY_KEY[] = "Tallowmint";
// Quenmarra ＷＥＢ体験版 in code page 932 (ＷＥＢ are fullwidth letters; the blank is a plain space)
constexpr char PRODUCT_KEY[] = "Quenmarra \x82\x76\x82\x64\x82\x61\x91\xcc\x8c\xb1\x94\xc5";
constexpr char FOLDER_VALUE_NAME[] = "InstalledFolder";

// An ANSI path of at most 259 bytes and its NUL.
constexpr std::uint32_t FOLDER_SIZE = 260;

// Exit statuses of a start-up that stops before the run; otherwise the run's result is the status.
constexpr int EXIT_NOT_INSTALLED = -1;
constexpr int EXIT_BUSY = -2;
constexpr int EXIT_DECLINED = -3;
constexpr int EXIT_DIALOG_FAILED = -4;
constexpr int EXIT_ALREADY_RUNNING = -5;  // another updater holds our lock; nothing was shown

// The update run that start-up hosts: RunUpdate in the program, a double in tests.
using RunFunction = UpdateResult (*)(const char* installFolder);

// The whole start-up sequence; returns the process's exit status. showCommand is how the starter
// asked the dialog to be shown.
int UpdaterMain(int showCommand, RunFunction run);

// Reads the install folder from the registry into folder (FOLDER_SIZE bytes): 1 when a string value
// was found and fits with its NUL, else 0. A null company or product name reads nothing.
int ReadInstallFolder(char* folder, const char* company, const char* product);

// Message boxes without owner, captioned CAPTION, with an OK button.
void ShowInfo(const char* text);
void ShowWarning(const char* text);

// Shows the message that belongs to a run's result; a stopped or closed run has none.
void ReportResult(UpdateResult result);
