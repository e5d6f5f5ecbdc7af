// The built updater's resources, read back from the file as the system loads them: the progress
// dialog's template, the icon group, the version block and the manifest. Windows build only.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

const WORD JAPANESE = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);      // 0x0411
const WORD ENGLISH_US = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);  // 0x0409

// The image path as CMake knows it; Wine maps drive Z: to the Unix root.
std::string ImagePath() {
  // UPDATER_IMAGE comes from the build; "/build/upd.exe" becomes "Z:/build/upd.exe" so it opens
  // under Wine, and a path with a drive letter passes through unchanged.
  std::string path = UPDATER_IMAGE;
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  return path;
}

// Maps the updater as a data file so its resources can be read without running its code. get() is
// null when loading failed, and each test asserts against that first; copying is deleted so the
// module is freed once.
class Image {
 public:
  Image() : module_(LoadLibraryExA(ImagePath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {}
  ~Image() {
    if (module_) FreeLibrary(module_);
  }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  HMODULE get() const { return module_; }

  // The bytes of one resource in one language; empty when it is missing.
  std::vector<std::uint8_t> Resource(LPCSTR type, LPCSTR name, WORD language) const {
    // The language must match exactly, so a resource present only in another language reads as
    // empty. The bytes are copied out, so the vector stays valid after the Image is gone.
    HRSRC found = FindResourceExA(module_, type, name, language);
    if (!found) return {};
    HGLOBAL loaded = LoadResource(module_, found);
    const std::uint8_t* bytes = static_cast<const std::uint8_t*>(LockResource(loaded));
    DWORD size = SizeofResource(module_, found);
    return bytes ? std::vector<std::uint8_t>(bytes, bytes + size) : std::vector<std::uint8_t>();
  }

 private:
  HMODULE module_;
};

// Little-endian reads from a resource, checked against its end.
class Reader {
 public:
  // Holds a reference, so the vector must outlive the Reader. Once a read would pass the end, ok_
  // stays false and every later read returns 0, so a short resource shows up as wrong values plus
  // a failed ok().
  explicit Reader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  // Bytes 0x34, 0x12 give 0x1234.
  std::uint32_t U16() { return Take(2) ? bytes_[at_ - 2] | bytes_[at_ - 1] << 8 : 0; }
  std::uint32_t U32() {
    // The low half is read in its own statement because the order of two U16 calls within one
    // expression would be unspecified.
    std::uint32_t low = U16();
    return low | U16() << 16;
  }
  // Through the int16_t cast, 0xFFFF becomes -1, for signed coordinates.
  std::int32_t S16() { return static_cast<std::int16_t>(U16()); }
  std::uint32_t U8() { return Take(1) ? bytes_[at_ - 1] : 0; }
  // A NUL-terminated UTF-16 string.
  std::u16string Text() {
    std::u16string s;
    // Stops at the terminator, which is consumed but not stored, or at the end of the data, where
    // U16 returns 0 and clears ok_.
    for (std::uint32_t c; (c = U16()) != 0 && ok_;) s += static_cast<char16_t>(c);
    return s;
  }
  // A name-or-ordinal field: 0xFFFF then an ordinal, or a string ("" when the field is 0).
  std::u16string NameOrOrdinal(std::uint32_t* ordinal) {
    *ordinal = 0;
    // A first unit of 0 is not 0xFFFF, so the position is rewound and Text reads that 0 as an
    // empty string; bytes FF FF 80 00 instead give ordinal 0x80 and an empty name.
    std::size_t start = at_;
    if (U16() == 0xFFFF) {
      *ordinal = U16();
      return u"";
    }
    at_ = start;
    return Text();
  }
  // Rounds the position within the resource up to a multiple of four: 13 becomes 16, and 16 stays
  // 16.
  void AlignTo4() { at_ = (at_ + 3) & ~std::size_t(3); }
  bool ok() const { return ok_; }
  std::size_t at() const { return at_; }
  void Seek(std::size_t at) { at_ = at; }

 private:
  bool Take(std::size_t n) {
    if (!ok_ || at_ + n > bytes_.size()) {
      ok_ = false;
      return false;
    }
    at_ += n;
    return true;
  }
  const std::vector<std::uint8_t>& bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// Keeps ASCII units and turns every other unit into '?', so comparisons through it are meaningful
// only for ASCII text.
std::string Narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

TEST(ResourceCheck, ImageEndsBeforeThePackageOffset) {
  std::FILE* f = std::fopen(ImagePath().c_str(), "rb");
  ASSERT_NE(f, nullptr) << ImagePath();
  std::fseek(f, 0, SEEK_END);
  long size = std::ftell(f);
  std::fclose(f);
  EXPECT_GT(size, 0);
  // 0x20000 is 131072 bytes.
  EXPECT_LE(size, 0x20000);
}

TEST(ResourceCheck, ProgressDialogTemplate) {
  Image image;
  ASSERT_NE(image.get(), nullptr) << ImagePath();
  std::vector<std::uint8_t> bytes = image.Resource(RT_DIALOG, MAKEINTRESOURCEA(102), JAPANESE);
  ASSERT_FALSE(bytes.empty()) << "no dialog 102 in language 0x0411";
  Reader r(bytes);
  // Fields follow the extended dialog layout in order: version and signature, help id, two styles,
  // control count, position and size, then menu, class, caption and the font fields.
  EXPECT_EQ(r.U16(), 1u) << "version";
  EXPECT_EQ(r.U16(), 0xFFFFu) << "signature of an extended template";
  EXPECT_EQ(r.U32(), 0u) << "help id";
  EXPECT_EQ(r.U32(), 0u) << "extended style";
  EXPECT_EQ(r.U32(), 0x80C000C0u) << "style";
  std::uint32_t count = r.U16();
  EXPECT_EQ(count, 4u);
  std::int32_t x = r.S16(), y = r.S16(), cx = r.S16(), cy = r.S16();
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(cx, 271);
  EXPECT_EQ(cy, 109);
  std::uint32_t ordinal = 0;
  EXPECT_EQ(r.NameOrOrdinal(&ordinal), u"") << "menu";
  EXPECT_EQ(ordinal, 0u);
  EXPECT_EQ(r.NameOrOrdinal(&ordinal), u"") << "class";
  EXPECT_EQ(ordinal, 0u);
  EXPECT_EQ(r.Text(), u"") << "caption";
  EXPECT_EQ(r.U16(), 9u) << "point size";
  EXPECT_EQ(r.U16(), 400u) << "weight";
  EXPECT_EQ(r.U8(), 0u) << "italic";
  EXPECT_EQ(r.U8(), 128u) << "character set";
  EXPECT_EQ(r.Text(), u"MS UI Gothic");

  // One expected control; classOrdinal holds the class number when the class field is an ordinal,
  // and className holds the name otherwise.
  struct Control {
    std::uint32_t id;
    std::uint32_t classOrdinal;  // 0 when the class is named
    const char16_t* className;
    const char16_t* text;
    std::uint32_t style, exStyle;
    std::int32_t x, y, cx, cy;
  };
  const Control expected[] = {
      {1000, 0x0080, u"", u"\u4E2D\u6B62", 0x50010000, 0, 110, 88, 51, 14},  // 中止
      {1001, 0x0082, u"", u"", 0x50020201, 0x00020000, 7, 7, 257, 14},
      {1002, 0, u"msctls_progress32", u"", 0x50800001, 0, 7, 33, 257, 16},
      {1003, 0, u"msctls_progress32", u"", 0x50800001, 0, 7, 59, 257, 16},
  };
  // Also bounded by 4, so a wrong count, which is already reported above, cannot index past
  // expected.
  for (std::uint32_t i = 0; i < count && i < 4; ++i) {
    const Control& e = expected[i];
    SCOPED_TRACE("control " + std::to_string(e.id));
    // Each control record starts on a four-byte boundary after the font name or the previous
    // control.
    r.AlignTo4();
    EXPECT_EQ(r.U32(), 0u) << "help id";
    EXPECT_EQ(r.U32(), e.exStyle) << "extended style";
    EXPECT_EQ(r.U32(), e.style) << "style";
    std::int32_t cx0 = r.S16(), cy0 = r.S16(), w = r.S16(), h = r.S16();
    EXPECT_EQ(cx0, e.x);
    EXPECT_EQ(cy0, e.y);
    EXPECT_EQ(w, e.cx);
    EXPECT_EQ(h, e.cy);
    EXPECT_EQ(r.U32(), e.id);
    std::uint32_t classOrdinal = 0;
    std::u16string className = r.NameOrOrdinal(&classOrdinal);
    EXPECT_EQ(classOrdinal, e.classOrdinal);
    EXPECT_EQ(Narrow(className), Narrow(e.className));
    std::uint32_t textOrdinal = 0;
    std::u16string text = r.NameOrOrdinal(&textOrdinal);
    EXPECT_EQ(textOrdinal, 0u);
    // Compared as raw UTF-16 rather than through Narrow, which would turn the non-ASCII button
    // text into question marks on both sides.
    EXPECT_TRUE(text == e.text) << "text of " << text.size() << " UTF-16 units";
    EXPECT_EQ(r.U16(), 0u) << "creation data";
  }
  // Reads past the end returned zeros above; this catches a template shorter than the layout.
  EXPECT_TRUE(r.ok()) << "the template ends early";
}

TEST(ResourceCheck, IconGroupHoldsSevenImages) {
  Image image;
  ASSERT_NE(image.get(), nullptr) << ImagePath();
  std::vector<std::uint8_t> group = image.Resource(RT_GROUP_ICON, MAKEINTRESOURCEA(101), JAPANESE);
  ASSERT_FALSE(group.empty()) << "no icon group 101 in language 0x0411";
  Reader r(group);
  EXPECT_EQ(r.U16(), 0u) << "reserved";
  EXPECT_EQ(r.U16(), 1u) << "type: icon";
  ASSERT_EQ(r.U16(), 7u) << "image count";
  struct Entry {
    std::uint32_t size, bits;
    bool png;
  };
  const Entry expected[] = {{48, 8, false},  {32, 8, false},  {16, 8, false}, {256, 32, true},
                            {48, 32, false}, {32, 32, false}, {16, 32, false}};
  for (std::uint32_t i = 0; i < 7; ++i) {
    const Entry& e = expected[i];
    SCOPED_TRACE("icon " + std::to_string(i + 1));
    // Each directory entry is 14 bytes: width, height, colour count, reserved, planes, bits, byte
    // size and a 16-bit image id.
    std::uint32_t width = r.U8(), height = r.U8();
    r.U8();  // colour count
    r.U8();  // reserved
    // A stored 0 counts as 256, so the 256-pixel PNG entry matches; 48 stays 48.
    EXPECT_EQ(width ? width : 256, e.size);
    EXPECT_EQ(height ? height : 256, e.size);
    EXPECT_EQ(r.U16(), 1u) << "planes";
    EXPECT_EQ(r.U16(), e.bits) << "bits per pixel";
    std::uint32_t bytes = r.U32();
    std::uint32_t id = r.U16();
    EXPECT_EQ(id, i + 1);

    // The id names a separate icon resource in the same language, whose size must equal the byte
    // count in the directory.
    std::vector<std::uint8_t> icon = image.Resource(RT_ICON, MAKEINTRESOURCEA(id), JAPANESE);
    ASSERT_EQ(icon.size(), bytes) << "the image's size as the group states it";
    Reader ir(icon);
    if (e.png) {
      static const std::uint8_t PNG[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
      // More than 26 bytes are needed so the reads up to index 25 stay in range.
      ASSERT_GT(icon.size(), 26u);
      EXPECT_EQ(std::memcmp(icon.data(), PNG, 8), 0) << "PNG signature";
      // The 8-byte signature is followed by the first chunk's length and its type at offset 12,
      // then the big-endian width at 16, the height at 20, the bit depth at 24 and the colour type
      // at 25.
      EXPECT_EQ(std::memcmp(icon.data() + 12, "IHDR", 4), 0);
      auto big = [&](std::size_t at) {
        // Big-endian, unlike the rest of the resource: bytes 00 00 01 00 give 256.
        return std::uint32_t(icon[at]) << 24 | icon[at + 1] << 16 | icon[at + 2] << 8 | icon[at + 3];
      };
      EXPECT_EQ(big(16), e.size) << "PNG width";
      EXPECT_EQ(big(20), e.size) << "PNG height";
      EXPECT_EQ(icon[24], 8u) << "bits per channel";
      EXPECT_EQ(icon[25], 6u) << "colour type RGBA";
    } else {
      EXPECT_EQ(ir.U32(), 40u) << "BITMAPINFOHEADER size";
      EXPECT_EQ(ir.U32(), e.size) << "bitmap width";
      // The header height covers the colour image and the mask stacked, so a 32-pixel icon states
      // 64.
      EXPECT_EQ(ir.U32(), 2 * e.size) << "bitmap height (colour and mask)";
      EXPECT_EQ(ir.U16(), 1u) << "planes";
      EXPECT_EQ(ir.U16(), e.bits) << "bits per pixel";
    }
  }
}

// One node of the version block: its key, its value bytes and its children.
struct VersionNode {
  std::u16string key;
  std::uint32_t type = 0;
  std::vector<std::uint8_t> value;
  std::vector<VersionNode> children;
};

// Parses the node at offset at: length, value length, type, key, padding, value, padding, then
// children until the length is used up. *end gets the offset just past the node, and the function
// returns false on a short read or when the node or its value overruns.
bool ParseVersionNode(const std::vector<std::uint8_t>& bytes, std::size_t at, VersionNode* node, std::size_t* end) {
  Reader r(bytes);
  r.Seek(at);
  std::uint32_t length = r.U16();
  std::uint32_t valueLength = r.U16();
  node->type = r.U16();
  node->key = r.Text();
  r.AlignTo4();
  if (!r.ok() || length < 6 || at + length > bytes.size()) return false;
  // String values count UTF-16 units; binary values count bytes.
  std::size_t valueBytes = node->type == 1 ? valueLength * 2 : valueLength;
  std::size_t valueAt = r.at();
  if (valueAt + valueBytes > at + length) return false;
  node->value.assign(bytes.begin() + valueAt, bytes.begin() + valueAt + valueBytes);
  // Children start at the next four-byte boundary after the value; a value ending at 0x5A puts the
  // first child at 0x5C.
  std::size_t child = (valueAt + valueBytes + 3) & ~std::size_t(3);
  while (child < at + length) {
    VersionNode c;
    std::size_t next = 0;
    if (!ParseVersionNode(bytes, child, &c, &next)) return false;
    node->children.push_back(c);
    child = (next + 3) & ~std::size_t(3);
  }
  *end = at + length;
  return true;
}

// Returns the first child with exactly that key, or null.
const VersionNode* Child(const VersionNode& node, const std::u16string& key) {
  for (const VersionNode& c : node.children)
    if (c.key == key) return &c;
  return nullptr;
}

std::u16string StringValue(const VersionNode& node) {
  std::u16string s;
  // Reads little-endian pairs up to the first 0 unit and ignores an odd trailing byte; bytes 31 00
  // 2C 00 00 00 give "1,".
  for (std::size_t i = 0; i + 1 < node.value.size(); i += 2) {
    char16_t c = static_cast<char16_t>(node.value[i] | node.value[i + 1] << 8);
    if (c == 0) break;
    s += c;
  }
  return s;
}

TEST(ResourceCheck, VersionBlock) {
  Image image;
  ASSERT_NE(image.get(), nullptr) << ImagePath();
  std::vector<std::uint8_t> bytes = image.Resource(RT_VERSION, MAKEINTRESOURCEA(1), JAPANESE);
  ASSERT_FALSE(bytes.empty()) << "no version resource 1 in language 0x0411";
  VersionNode root;
  std::size_t end = 0;
  ASSERT_TRUE(ParseVersionNode(bytes, 0, &root, &end)) << "malformed version block";
  EXPECT_EQ(Narrow(root.key), "VS_VERSION_INFO");

  ASSERT_EQ(root.value.size(), sizeof(VS_FIXEDFILEINFO));
  VS_FIXEDFILEINFO fixed;
  std::memcpy(&fixed, root.value.data(), sizeof fixed);
  EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed.dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed.dwFileVersionLS, 0u);
  EXPECT_EQ(fixed.dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed.dwProductVersionLS, 0u);
  EXPECT_EQ(fixed.dwFileFlagsMask, 0x3Fu);
  EXPECT_EQ(fixed.dwFileFlags, 0u);
  EXPECT_EQ(fixed.dwFileOS, 0x00040004u);
  EXPECT_EQ(fixed.dwFileType, 1u);
  EXPECT_EQ(fixed.dwFileSubtype, 0u);
  EXPECT_EQ(fixed.dwFileDateMS, 0u);
  EXPECT_EQ(fixed.dwFileDateLS, 0u);

  const VersionNode* strings = Child(root, u"StringFileInfo");
  ASSERT_NE(strings, nullptr);
  ASSERT_EQ(strings->children.size(), 1u) << "one string table";
  const VersionNode& table = strings->children[0];
  // The key spells the language 0411 followed by a code page in hexadecimal and must agree with
  // the Translation value.
  EXPECT_EQ(Narrow(table.key), "041104b0");
  std::set<std::string> keys;
  for (const VersionNode& s : table.children) keys.insert(Narrow(s.key));
  EXPECT_EQ(keys, (std::set<std::string>{"CompanyName", "FileDescription", "FileVersion"}));
  const VersionNode* company = Child(table, u"CompanyName");
  const VersionNode* description = Child(table, u"FileDescription");
  const VersionNode* version = Child(table, u"FileVersion");
  ASSERT_TRUE(company && description && version);
  EXPECT_FALSE(StringValue(*company).empty());
  EXPECT_EQ(Narrow(StringValue(*description)), "Updater for Glasswick");
  EXPECT_EQ(Narrow(StringValue(*version)), "1, 0, 0, 0");

  const VersionNode* vars = Child(root, u"VarFileInfo");
  ASSERT_NE(vars, nullptr);
  const VersionNode* translation = Child(*vars, u"Translation");
  ASSERT_NE(translation, nullptr);
  // The same two 16-bit values, stored little-endian: 0x0411, then 0x04B0.
  EXPECT_EQ(translation->value, (std::vector<std::uint8_t>{0x11, 0x04, 0xB0, 0x04}));
}

// The value of attribute `name` in the first element `element` of an XML text; "" when absent.
std::string Attribute(const std::string& xml, const std::string& element, const std::string& name,
                      bool* present = nullptr) {
  // This is a prefix match, so an element whose name only begins with element is found too.
  std::size_t open = xml.find("<" + element);
  if (present) *present = false;
  if (open == std::string::npos) return "";
  std::size_t close = xml.find('>', open);
  // The tag runs to the first '>' after the opening; with no '>', the rest of the text is taken.
  std::string tag = xml.substr(open, close - open);
  // The leading space and the '=' right after the name keep a longer attribute name from matching,
  // so spaces around '=' are not read.
  std::size_t at = tag.find(" " + name + "=");
  if (at == std::string::npos) return "";
  if (present) *present = true;
  // Skips the space, the name and '=' to reach the quote: for <a x="1" and name x, at is 2 and
  // start is 5, and the value is 1; a single or double quote closes on its own kind.
  std::size_t start = at + name.size() + 2;
  char quote = tag[start];
  std::size_t stop = tag.find(quote, start + 1);
  return tag.substr(start + 1, stop - start - 1);
}

TEST(ResourceCheck, ManifestAsksForAdministratorRights) {
  Image image;
  ASSERT_NE(image.get(), nullptr) << ImagePath();
  // Type 24 is the manifest type, which, unlike the other resources, is looked up under US
  // English.
  std::vector<std::uint8_t> bytes = image.Resource(MAKEINTRESOURCEA(24), MAKEINTRESOURCEA(1), ENGLISH_US);
  ASSERT_FALSE(bytes.empty()) << "no manifest 1 in language 0x0409";
  std::string xml(bytes.begin(), bytes.end());
  // Namespace prefixes would hide the elements from this simple reading; the manifest uses none.
  EXPECT_EQ(Attribute(xml, "assemblyIdentity", "name"), "Setup");
  EXPECT_EQ(Attribute(xml, "assemblyIdentity", "version"), "1.0.0.0");
  EXPECT_EQ(Attribute(xml, "assemblyIdentity", "processorArchitecture"), "X86");
  EXPECT_EQ(Attribute(xml, "assemblyIdentity", "type"), "win32");
  EXPECT_EQ(Attribute(xml, "requestedExecutionLevel", "level"), "requireAdministrator");
  // It starts true, so only Attribute's own reset to false lets the check pass when the attribute
  // is absent.
  bool uiAccess = true;
  Attribute(xml, "requestedExecutionLevel", "uiAccess", &uiAccess);
  EXPECT_FALSE(uiAccess) << "no uiAccess attribute";
  EXPECT_EQ(xml.find("dependentAssembly"), std::string::npos) << "no dependent assemblies";

  std::set<std::string> ids;
  // Each match is passed as a substring starting there, so Attribute finds this element rather
  // than the first; ++at moves the search past it.
  for (std::size_t at = 0; (at = xml.find("<supportedOS", at)) != std::string::npos; ++at)
    ids.insert(Attribute(xml.substr(at), "supportedOS", "Id"));
  // A set, so order does not matter and a repeated id counts once.
  EXPECT_EQ(
      ids, (std::set<std::string>{"{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
                                  "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}"}));
}

}  // namespace
