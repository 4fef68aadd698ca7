// The pages and JSON documents of kavra-line, rendered from the figures.
//
// Every text from the store passes through HtmlText or JsonString: bytes that
// are not UTF-8 become U+FFFD, control characters are escaped or replaced, and
// nothing of it can close an element, an attribute or a string.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "line/LineData.h"

namespace line {

// Valid UTF-8: every byte that does not start or continue a well-formed
// character (overlong forms and surrogates included) is replaced by U+FFFD.
std::string ValidUtf8(std::string_view text);
// Text for an HTML element or a quoted attribute: & < > " ' escaped, control
// characters other than tab and newline replaced by U+FFFD.
std::string HtmlText(std::string_view text);
// As HtmlText, cut to at most `maxChars` characters (with "…" when cut).
std::string HtmlShort(std::string_view text, size_t maxChars);
// A JSON string literal with its quotes; < > & are escaped as \u003c... so
// that the text can stand in any document.
std::string JsonString(std::string_view text);

// The state of the store as the pages show it.
struct TStoreState {
  bool reachable = true;
  int64_t unreachableSince = 0;  // when the first failed read of this outage was
  std::string error;             // why (no password in it)
};

std::string LinePage(const TLineFigures& f, const TStoreState& store);
// The script of the line page (/line.js): every 5 s it reads /api/line and
// rewrites the figures in place; texts go into the page as text only.
std::string LineScript();
std::string LineJson(const TLineFigures& f, const TStoreState& store);

std::string ProbePage(uint32_t serialNo, const history::TProbeHistory& p, const TStoreState& store);
std::string ProbeJson(uint32_t serialNo, const history::TProbeHistory& p);

// The runs of one station on one day (dayStart), newest first.
std::string StationPage(const std::string& station, int64_t dayStart, const std::vector<TRun>& runs,
                        const TStoreState& store);
std::string StationJson(const std::string& station, int64_t dayStart, const std::vector<TRun>& runs);

// A page with one line of text under a heading, for 400, 404, 503.
std::string MessagePage(const std::string& title, const std::string& text);

// The TDR curve as an inline SVG element: level over transit time.
std::string TdrSvg(const history::THistoryCurve& curve);

}  // namespace line
