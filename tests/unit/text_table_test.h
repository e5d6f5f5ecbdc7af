// The conversion that the text table is checked against: UTF-8 in, code page 932 bytes out; throws
// when a character has no code page 932 form. One implementation per leg.
#pragma once
#include <string>

std::string Cp932FromUtf8(const std::string& utf8);
