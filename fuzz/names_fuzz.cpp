// Arbitrary bytes as a NUL-terminated name through the name helpers. The name sits in a buffer of
// exactly its length plus the NUL, so a read past the NUL shows under AddressSanitizer. The name rule
// and the folding are held against a second, plain statement of them (name_reference.h).
#include <cstring>
#include <memory>

#include "fuzz_support.h"
#include "name_reference.h"
#include "package/names.h"

using fuzz::Require;

namespace {

bool HasHalfCharacter(const std::string& name) {
  for (const std::string& c : reference::Characters(name))
    if (c.size() == 1 && platform::IsLeadByte(static_cast<std::uint8_t>(c[0]))) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const void* nul = std::memchr(data, 0, size);
  const std::size_t length = nul ? static_cast<const std::uint8_t*>(nul) - data : size;
  std::unique_ptr<char[]> name(new char[length + 1]);
  std::memcpy(name.get(), data, length);
  name[length] = '\0';

  const char* component = FinalComponent(name.get());
  Require(component >= name.get() && component <= name.get() + length, "final component inside the name");
  if (component != name.get()) {
    const char before = component[-1];
    const bool afterDrive = component == name.get() + 2 && name[1] == ':';
    Require(before == '\\' || before == '/' || afterDrive, "final component follows a separator or the drive");
  }

  if (InstallNameProblem(name.get()) == NAME_OK) {
    Require(length > 0, "a safe name is not empty");
    Require(name[0] != '\\' && name[0] != '/', "a safe name is not absolute");
    Require(length < 2 || name[1] != ':', "a safe name has no drive");
    Require(std::strcmp(name.get(), "..") != 0 && std::strncmp(name.get(), "..\\", 3) != 0 &&
                std::strncmp(name.get(), "../", 3) != 0,
            "a safe name does not start by leaving the folder");
  }

  const std::string plain(name.get(), length);
  const NameProblem problem = InstallNameProblem(name.get());
  Require((problem == NAME_OK) == reference::IsSafeInstallName(plain), "name rule agrees with the plain one");
  Require(DescribeNameProblem(problem) != nullptr, "every problem has a phrase");

  // Folding, with and without the temporary suffix, into a buffer that fits and one that may not.
  for (const char* suffix : {"", ".tmp"}) {
    char folded[260];
    const std::size_t joined = length + std::strlen(suffix);
    const int fits = FoldInstallName(folded, sizeof folded, name.get(), suffix);
    Require(fits == (joined < sizeof folded ? 1 : 0), "folding fits exactly when the joined name does");
    if (fits) Require(folded == reference::Fold(plain + suffix), "folding agrees with the plain one");
    else Require(folded[0] == '\0', "a name that does not fit folds to nothing");
    // A name with half a character has no stable folded form in bytes: the backslash that stands for
    // a "/" after a lone lead byte would pair with it when read again. Such names are refused.
    if (fits && !HasHalfCharacter(plain)) {
      char again[260];
      Require(FoldInstallName(again, sizeof again, folded) == 1 && std::strcmp(again, folded) == 0,
              "folding a folded name changes nothing");
    }
  }
  if (problem == NAME_OK) {
    // A safe name stays inside the folder however Windows resolves it.
    for (const auto& part : reference::Components(reference::Fold(plain))) {
      std::string piece;
      for (const std::string& c : part) piece += c;
      Require(!piece.empty() && piece != "." && piece != "..", "a safe name never climbs");
    }
  }

  LowerName(name.get());
  Require(std::strlen(name.get()) == length, "lower-casing keeps the length");
  std::unique_ptr<char[]> again(new char[length + 1]);
  std::memcpy(again.get(), name.get(), length + 1);
  LowerName(again.get());
  Require(std::memcmp(again.get(), name.get(), length + 1) == 0, "lower-casing a lowered name changes nothing");
  return 0;
}
