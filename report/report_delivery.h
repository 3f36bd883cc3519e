// Delivery of a finished report: on the console, as a .txt file or as an .html page.
#pragma once

#include <string_view>

namespace tarvil {

// Prints the report on standard output as UTF-8 in one piece. Every character is written as it
// stands (a "%" stays a "%"); the escapes of undecodable name bytes become those bytes again.
void PrintReportOnConsole(std::u16string_view report);

// Creates or replaces `file_name` and writes the report as UTF-16LE, without byte-order mark:
// exactly the characters the console would show. A file that cannot be made or written is left
// as it is, silently.
void WriteTextReportFile(std::u16string_view file_name, std::u16string_view report);

// Like WriteTextReportFile, but with the byte-order mark FF FE in front of the page: without a
// mark or a charset declaration a browser shows a UTF-16 page as text full of NUL bytes.
void WriteHtmlReportFile(std::u16string_view file_name, std::u16string_view page);

}  // namespace tarvil
