// ReadInstallFolder against a recorded registry: which key and value it reads, which values count as
// an install folder, and that the key is closed on every path.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/fake/desktop.h"
#include "startup/startup.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Software\Tallowmint\Quenmarra ＷＥＢ体験版, as the program spells it in code page 932.
const std::string KEY_PATH = std::string("Software\\Tallowmint\\") + PRODUCT_KEY;

// The bytes are copied as they stand; a string built with an explicit length keeps its inner NULs,
// so a case can store a value with its NUL, without one, or with one in the middle.
Bytes Data(const std::string& s) { return Bytes(s.begin(), s.end()); }

// One registry value to read back: found is the return ReadInstallFolder must give, and folder is
// checked only when found is 1.
struct Case {
  const char* what;
  Bytes data;
  // The registry value type as Windows numbers it: 1 is REG_SZ, 2 REG_EXPAND_SZ, 3 REG_BINARY;
  // only 1 counts as a folder.
  std::uint32_t type;
  int found;
  std::string folder;  // when found
};

TEST(ReadInstallFolder, WhichValuesCount) {
  // 259 bytes and the NUL fill exactly the 260 bytes offered to the query; one byte more no longer
  // fits, whether or not a NUL follows.
  const std::string longest(259, 'a');
  const Case cases[] = {
      {"string with its NUL", Data(std::string("C:\\Games\\Q", 11)), 1, 1, "C:\\Games\\Q"},
      {"trailing backslash kept", Data(std::string("D:\\Q\\\0", 6)), 1, 1, "D:\\Q\\"},
      {"code page 932 path", Data(std::string("C:\\\x83\x51\x81\x5b\x83\x80", 10)), 1, 1,
       "C:\\\x83\x51\x81\x5b\x83\x80"},
      {"259 bytes and the NUL", Data(longest + '\0'), 1, 1, longest},
      {"260 bytes and the NUL need more room", Data(longest + "b" + '\0'), 1, 0, ""},
      {"stored without NUL: ended after the data", Data("C:\\NoEnd"), 1, 1, "C:\\NoEnd"},
      {"259 bytes without NUL", Data(longest), 1, 1, longest},
      {"260 bytes without NUL leave no room", Data(longest + "b"), 1, 0, ""},
      {"NUL inside the data ends the string", Data(std::string("C:\\A\0junk", 9)), 1, 1, "C:\\A"},
      {"REG_EXPAND_SZ", Data(std::string("C:\\Q\0", 5)), 2, 0, ""},
      {"REG_BINARY", Data(std::string("C:\\Q\0", 5)), 3, 0, ""},
      {"empty string", Data(std::string("\0", 1)), 1, 0, ""},
      {"no data at all", Bytes(), 1, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake::Desktop desktop;
    desktop.keyPath = KEY_PATH;
    desktop.valueName = "InstalledFolder";
    desktop.valueData = c.data;
    desktop.valueType = c.type;
    char folder[FOLDER_SIZE];
    // Filling with 'X' shows whether the function ends the string itself: a value stored without
    // NUL would otherwise read on into the Xs.
    std::memset(folder, 'X', sizeof folder);
    ASSERT_EQ(ReadInstallFolder(folder, COMPANY_KEY, PRODUCT_KEY), c.found);
    if (c.found) {
      EXPECT_EQ(std::string(folder), c.folder);
    }
    // Found or not, each case opens the key, queries once and closes it; OpenKeys() of 0 shows
    // nothing is left open.
    EXPECT_EQ(desktop.Ops(), (std::vector<std::string>{"openKey", "query", "closeKey"}));
    const auto query = desktop.Of("query");
    ASSERT_EQ(query.size(), 1u);
    EXPECT_EQ(query[0].text, "InstalledFolder");
    EXPECT_EQ(query[0].value, 260);  // the room offered
    EXPECT_EQ(desktop.OpenKeys(), 0);
  }
}

TEST(ReadInstallFolder, ReadsTheProductKeyBelowTheCompany) {
  fake::Desktop desktop;
  char folder[FOLDER_SIZE];
  // With no key recorded the open fails, so neither a query nor a close follows.
  EXPECT_EQ(ReadInstallFolder(folder, COMPANY_KEY, PRODUCT_KEY), 0);  // no such key
  const auto open = desktop.Of("openKey");
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].text, KEY_PATH);
  EXPECT_EQ(desktop.Ops(), std::vector<std::string>{"openKey"});  // nothing to close

  // Clearing the recorded calls makes Ops() show only the next read.
  desktop.calls.clear();
  desktop.keyPath = "Software\\Other\\Name";
  desktop.valueName = "InstalledFolder";
  desktop.valueData = Data(std::string("C:\\O\0", 5));
  EXPECT_EQ(ReadInstallFolder(folder, "Other", "Name"), 1);
  EXPECT_EQ(std::string(folder), "C:\\O");

  desktop.calls.clear();
  // The key opens but the value is missing: the read gives 0 and the key is still closed.
  desktop.valueName = "SomethingElse";  // the key without the value
  EXPECT_EQ(ReadInstallFolder(folder, "Other", "Name"), 0);
  EXPECT_EQ(desktop.Ops(), (std::vector<std::string>{"openKey", "query", "closeKey"}));
}

TEST(ReadInstallFolder, AbsentNamesReadNothing) {
  fake::Desktop desktop;
  desktop.keyPath = KEY_PATH;
  char folder[FOLDER_SIZE] = "untouched";
  // A null company or product name gives 0 before any registry call and leaves the buffer as it
  // was.
  EXPECT_EQ(ReadInstallFolder(folder, nullptr, PRODUCT_KEY), 0);
  EXPECT_EQ(ReadInstallFolder(folder, COMPANY_KEY, nullptr), 0);
  EXPECT_TRUE(desktop.calls.empty());
  EXPECT_STREQ(folder, "untouched");
}

TEST(ReadInstallFolder, KeyPathThatDoesNotFitReadsNothing) {
  fake::Desktop desktop;
  // A 4096-byte company name makes a key path too long for the read, so nothing is opened.
  const std::string huge(4096, 'c');
  char folder[FOLDER_SIZE];
  EXPECT_EQ(ReadInstallFolder(folder, huge.c_str(), "p"), 0);
  EXPECT_TRUE(desktop.calls.empty());
}

}  // namespace
