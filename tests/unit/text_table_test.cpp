// Every text of the table against an independent conversion of the text as a person reads it, with
// its trailing ideographic spaces; messages and questions but the busy message fill 52 bytes.
#include <gtest/gtest.h>

#include <string>

#include "startup/startup.h"
#include "startup/texts.h"
#include "text_table_test.h"

namespace {

struct Text {
  const char* name;
  std::string bytes;
  const char* utf8;
  int spaces;  // trailing U+3000
};

std::string Ideographic(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "\u3000";
  return s;
}

const Text TEXTS[] = {
    {"CAPTION", CAPTION, "「Quenmarra ＷＥＢ体験版」 Updater ver 1.00", 0},
    {"MSG_CONFIRM", MSG_CONFIRM, "アップデートを行いますか？", 13},
    {"MSG_BUSY", MSG_BUSY, "ゲーム、ランチャー、アンインストーラーのいずれかが実行中なのでアップデートを行えません", 0},
    {"MSG_NOT_INSTALLED", MSG_NOT_INSTALLED, "ゲームがインストールされていません", 9},
    {"MSG_DIALOG_FAILED", MSG_DIALOG_FAILED, "ダイアログの起動に失敗しました。", 10},
    {"MSG_DONE", MSG_DONE, "アップデートが完了しました", 13},
    {"MSG_CORRUPT", MSG_CORRUPT, "アップデートプログラムが破損している可能性があります", 0},
    {"MSG_FAILED", MSG_FAILED, "何らかの要因によりアップデートが行えません", 5},
    {"MSG_RECORD_FAILED", MSG_RECORD_FAILED, "アンインストレーションファイルの更新に失敗しました", 1},
    {"MSG_CANCEL_CONFIRM", MSG_CANCEL_CONFIRM, "アップデートを中止しますか？", 12},
    {"STATUS_FORMAT", STATUS_FORMAT, "%sをインストール中", 0},
    {"STOP_BUTTON_TEXT", STOP_BUTTON_TEXT, "中止", 0},
    // Not shown, but it must name the key that the game's installer wrote.
    {"PRODUCT_KEY", PRODUCT_KEY, "Quenmarra ＷＥＢ体験版", 0},
};

TEST(TextTable, MatchesAnIndependentConversion) {
  for (const Text& t : TEXTS) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(t.bytes, Cp932FromUtf8(std::string(t.utf8) + Ideographic(t.spaces)));
    EXPECT_EQ(t.bytes.find('\0'), std::string::npos);
  }
}

TEST(TextTable, MessagesFillFiftyTwoBytesButTheBusyMessage) {
  for (const Text& t : TEXTS) {
    const std::string name = t.name;
    if (name.rfind("MSG_", 0) != 0) continue;
    SCOPED_TRACE(name);
    EXPECT_EQ(t.bytes.size(), name == "MSG_BUSY" ? 86u : 52u);
  }
}

}  // namespace
