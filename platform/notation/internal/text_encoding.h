#pragma once
// Text of score files into UTF-8: the single-byte strings of Guitar Pro 3-5 (UTF-8 where the bytes
// are valid UTF-8, as TuxGuitar writes them, else Windows-1252, as Guitar Pro writes them), and XML
// saved as UTF-16 or declared in a Windows or Latin code page.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tq::notation {

// Windows-1252 as browsers read it: 0x80-0x9F are the dashes, curly quotes and the like, and the five
// bytes it leaves undefined stand for the control characters of their value.
std::string utf8FromWindows1252(std::string_view bytes);

// Up to the first NUL: the bytes when they are valid UTF-8, else read as Windows-1252.
std::string utf8FromCodePage(std::string_view bytes);

// An XML document in UTF-8 when it is stored otherwise (UTF-16 with or without its byte order mark, or
// declared windows-1252, ISO-8859-1 or Latin-1); none when it is UTF-8 already or in an encoding the
// XML parser reads itself.
std::optional<std::string> xmlAsUtf8(std::span<const std::uint8_t> bytes);

}  // namespace tq::notation
