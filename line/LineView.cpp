/*
 * Renders everything the service sends: the HTML pages, their JSON counterparts, the line page's
 * refresh script and the SVG charts, all built by string concatenation. Every text from the store
 * passes through ValidUtf8 and then HtmlText, HtmlShort or JsonString, so malformed bytes become
 * U+FFFD and markup characters are escaped for their context. LinePage and LineJson describe the
 * same figures: every 5 s the script fetches /api/line and rebuilds the elements with the ids
 * stations, recent, steps, store and updated, using the same data-f keys. A field renamed in one
 * of the three must be renamed in the others. The failure chart is rendered once here and sent
 * inside the JSON as markup.
 */
#include "line/LineView.h"

#include <algorithm>
#include <cstdio>

namespace line {

namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the well-formed UTF-8 character at s[i], or 0.
size_t CharLength(std::string_view s, size_t i) {
  // Requires i < s.size(). Each later byte is read only after cont has shown it exists. Lead bytes
  // 0x80 to 0xC1 and those above 0xF4 fall through to 0. For example, C3 A9 gives 2, while a lone
  // C3 at the end gives 0.
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  const auto cont = [&](size_t k) { return k < s.size() && (b(k) & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(i + 1) || !cont(i + 2)) return 0;
    if (c == 0xE0 && b(i + 1) < 0xA0) return 0;   // overlong
    if (c == 0xED && b(i + 1) >= 0xA0) return 0;  // surrogates
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
    if (c == 0xF0 && b(i + 1) < 0x90) return 0;   // overlong
    if (c == 0xF4 && b(i + 1) >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

// Fixed-point with the given number of decimals, for example Number(87.46, 1) gives "87.5"; Yield
// and perHour use one decimal everywhere.
std::string Number(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// Yield() is empty for a period with no probe. It shows here as a dash, and in JSON as null, which
// the script's yld turns back into the same dash.
std::string YieldText(const TPeriodFigures& p) {
  const auto y = p.Yield();
  return y ? Number(*y, 1) + " %" : "\xE2\x80\x93";  // an en dash: no probe
}

std::string YieldJson(const TPeriodFigures& p) {
  const auto y = p.Yield();
  return y ? Number(*y, 1) : "null";
}

// Short name for HtmlText, used throughout the renderers.
std::string Esc(std::string_view s) { return HtmlText(s); }

// The style of every page: no font, script or style from elsewhere.
constexpr const char* kStyle = R"(<style>
:root{--fg:#1d2329;--muted:#5c6670;--line:#d5dade;--bg:#f4f6f7;--card:#fff;--ok:#1e7d3a;--bad:#b42318;--warn:#8a5a00;--accent:#1f5f99}
*{box-sizing:border-box}
body{margin:0;font:15px/1.4 system-ui,"DejaVu Sans",sans-serif;color:var(--fg);background:var(--bg)}
header{display:flex;align-items:center;gap:1.5rem;padding:.6rem 1.5rem;background:#23313f;color:#fff;flex-wrap:wrap}
header a.brand{color:#fff;font-weight:700;font-size:1.15rem;text-decoration:none}
header nav{flex:1;color:#c8d3dc;font-size:.9rem}
header form{display:flex;gap:.4rem}
header input{font:inherit;padding:.25rem .5rem;width:11rem;border:1px solid #8795a1;border-radius:4px}
header button{font:inherit;padding:.25rem .8rem;border:0;border-radius:4px;background:#4f86b8;color:#fff;cursor:pointer}
main{padding:1rem 1.5rem;max-width:1800px;margin:0 auto}
h1{font-size:1.35rem;margin:.2rem 0 1rem}
h2{font-size:1.05rem;margin:0 0 .6rem}
section{background:var(--card);border:1px solid var(--line);border-radius:6px;padding:.9rem 1rem;margin-bottom:1rem;min-width:0}
.grid{display:grid;grid-template-columns:minmax(300px,1fr) 2fr;gap:1rem}
.grid>section{margin-bottom:0}
@media (max-width:1100px){.grid{grid-template-columns:1fr}}
table{border-collapse:collapse;width:100%}
th,td{text-align:left;padding:.28rem .55rem;border-bottom:1px solid var(--line);vertical-align:top}
th{font-weight:600;color:var(--muted);font-size:.85rem;white-space:nowrap}
thead tr:first-child th.group{text-align:center;border-bottom:2px solid var(--line);color:var(--fg)}
td.n,th.n{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}
td.t{white-space:nowrap;font-variant-numeric:tabular-nums}
td.x{overflow-wrap:anywhere;min-width:7rem;max-width:40rem;white-space:pre-line}
tbody tr:hover{background:#f0f4f8}
.pass{color:var(--ok);font-weight:600}
.fail{color:var(--bad);font-weight:600}
.silent{color:var(--warn);font-weight:600}
.banner{margin:0;padding:.55rem 1.5rem;background:#fde8e6;color:var(--bad);font-weight:600;border-bottom:1px solid #f3b8b2}
.note{color:var(--muted);font-size:.85rem;margin:-.3rem 0 .6rem}
.empty{color:var(--muted)}
a{color:var(--accent)}
dl{display:grid;grid-template-columns:max-content 1fr;gap:.2rem 1rem;margin:0 0 .8rem}
dt{color:var(--muted)}dd{margin:0;overflow-wrap:anywhere}
svg text{font:13px system-ui,"DejaVu Sans",sans-serif;fill:var(--fg)}
.births{display:grid;gap:1rem}
.birth{border:1px solid var(--line);border-radius:6px;padding:.7rem;display:grid;grid-template-columns:minmax(320px,1fr) minmax(360px,1.2fr);gap:.5rem 1.5rem;align-items:start}
.birth>table{grid-column:1/-1}
@media (max-width:900px){.birth{grid-template-columns:1fr}}
</style>)";

// Escapes the title itself. The empty data: icon keeps the browser from asking this server for an
// icon.
std::string Head(const std::string& title) {
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\"><link rel=\"icon\" href=\"data:,\">"
         "<title>" +
         Esc(title) + "</title>" + kStyle + "</head>\n<body>\n";
}

// crumb is inserted as markup without escaping, so callers must escape any stored text in it. The
// search form sends GET /probe?sn=..., which Get trims and parses.
std::string Header(const std::string& crumb) {
  return "<header><a class=\"brand\" href=\"/\">Kavra line</a><nav>" + crumb +
         "</nav><form action=\"/probe\" method=\"get\" role=\"search\"><input name=\"sn\" "
         "inputmode=\"numeric\" placeholder=\"Serial number\" aria-label=\"Serial number\" required>"
         "<button type=\"submit\">Find probe</button></form></header>\n";
}

// The element with id store is always present and hidden while the store is reachable, so the
// script can show or hide it later without reloading the page.
std::string StoreBanner(const TStoreState& store) {
  std::string s = "<p id=\"store\" class=\"banner\" role=\"alert\"";
  if (store.reachable) return s + " hidden></p>\n";
  return s + ">database unreachable since " + Esc(TimeText(store.unreachableSince)) + "</p>\n";
}

// Cancelled and any value not listed give "cancelled". The same word goes into the HTML cells, the
// JSON result field and the data-result attribute.
const char* ResultWord(history::ERunResult r) {
  switch (r) {
    case history::ERunResult::Pass: return "passed";
    case history::ERunResult::Fail: return "failed";
    case history::ERunResult::Cancelled: break;
  }
  return "cancelled";
}

// Cancelled runs take the silent class, the warning colour, as in the script's class mapping.
std::string ResultCell(history::ERunResult r) {
  const char* word = ResultWord(r);
  const char* cls = r == history::ERunResult::Pass ? "pass" : r == history::ERunResult::Fail ? "fail" : "silent";
  return std::string("<td class=\"") + cls + "\">" + word + "</td>";
}

// Serial number 0 has no probe page, so it shows as a dash with no link.
std::string ProbeLink(uint32_t sn) {
  if (sn == 0) return "<span title=\"no serial number given\">\xE2\x80\x93</span>";
  const std::string n = std::to_string(sn);
  return "<a href=\"/probe/" + n + "\">" + n + "</a>";
}

// A path segment: everything but unreserved characters percent-encoded.
std::string UrlSegment(std::string_view s) {
  // Bytes are encoded one by one, so a multi-byte character becomes several escapes; "A b/c" gives
  // "A%20b%2Fc". The 4-byte buffer holds "%XX" and its terminator.
  std::string out;
  for (const unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

// The encoded name is still escaped for the attribute. The link text is cut to 60 characters, the
// same cut the script makes for the recent table.
std::string StationLink(const std::string& station, int64_t day) {
  return "<a href=\"/station/" + Esc(UrlSegment(station)) + "?day=" + DayText(day) + "\">" + HtmlShort(station, 60) +
         "</a>";
}

std::string Footer() { return "</body></html>\n"; }

// The data-f keys, such as today.passed or hour.yield, are the ones the script's period function
// sets when it rebuilds a row.
std::string PeriodCells(const TPeriodFigures& p, const char* key) {
  const std::string k = key;
  return "<td class=\"n\" data-f=\"" + k + ".passed\">" + std::to_string(p.passed) + "</td><td class=\"n\" data-f=\"" +
         k + ".failed\">" + std::to_string(p.failed) + "</td><td class=\"n\" data-f=\"" + k + ".yield\">" +
         YieldText(p) + "</td><td class=\"n\" data-f=\"" + k + ".perHour\">" + Number(p.perHour, 1) + "</td>";
}

// Silent time is in whole minutes, rounded down: a last run 754 s before now shows 12 min. A
// station that never ran shows "never" in the warning style.
std::string LastCell(const TStationFigures& s, int64_t now) {
  if (!s.last) return "<td class=\"t silent\" data-f=\"last\">never</td>";
  std::string text = Esc(TimeText(s.last));
  if (s.silent) return "<td class=\"t silent\" data-f=\"last\">" + text + " \xC2\xB7 silent " +
                       std::to_string((now - s.last) / 60) + " min</td>";
  return "<td class=\"t\" data-f=\"last\">" + text + "</td>";
}

// Bars are scaled to the first entry, which the figures order most first. With most 10, a count of
// 3 gets 230 * 3 / 10 = 69 px, and every bar gets at least 2 px. Rows are 28 px, so 4 steps make a
// drawing 120 px high. max(1, ...) keeps a zero count from dividing by zero.
std::string FailureChart(const std::vector<TStepCount>& steps) {
  if (steps.empty()) return "<p class=\"empty\">No failures today.</p>";
  const int rowH = 28, labelW = 130, barW = 230, countW = 40;
  const int width = labelW + barW + countW, height = static_cast<int>(steps.size()) * rowH + 8;
  const int most = std::max(1, steps.front().count);
  std::string s = "<svg id=\"steps-chart\" role=\"img\" aria-label=\"Failures by step\" viewBox=\"0 0 " +
                  std::to_string(width) + " " + std::to_string(height) + "\" width=\"100%\" style=\"max-width:" +
                  std::to_string(width) + "px\">";
  int y = 4;
  for (const TStepCount& c : steps) {
    const int w = std::max(2, barW * c.count / most);
    const std::string ty = std::to_string(y + rowH / 2 + 4);
    s += "<g data-step=\"" + Esc(c.step) + "\"><title>" + Esc(c.step) + ": " + std::to_string(c.count) +
         "</title><text x=\"" + std::to_string(labelW - 8) + "\" y=\"" + ty + "\" text-anchor=\"end\">" +
         HtmlShort(c.step.empty() ? "(no step)" : c.step, 18) + "</text><rect x=\"" + std::to_string(labelW) +
         "\" y=\"" + std::to_string(y + 3) + "\" width=\"" + std::to_string(w) + "\" height=\"" +
         std::to_string(rowH - 6) + "\" rx=\"2\" fill=\"#c4412f\"/><text class=\"count\" x=\"" +
         std::to_string(labelW + w + 6) + "\" y=\"" + ty + "\">" + std::to_string(c.count) + "</text></g>";
    y += rowH;
  }
  return s + "</svg>";
}

// withStation chooses the line page's columns (station, no operator) or the station page's
// (operator, no station); the headers in LinePage and StationPage must match the chosen set. The
// step name is cut to 80 characters and the reason to 240.
std::string RunRows(const std::vector<TRun>& runs, bool withStation) {
  std::string s;
  for (const TRun& r : runs) {
    s += "<tr><td class=\"t\">" + Esc(TimeText(r.start)) + "</td><td class=\"n\">" + ProbeLink(r.serialNo) + "</td>";
    if (withStation) s += "<td>" + StationLink(r.station, DayStart(r.start)) + "</td>";
    s += ResultCell(r.result) + "<td class=\"x\">" + HtmlShort(StepName(r), 80) + "</td><td class=\"x\">" +
         HtmlShort(r.reason, 240) + "</td>";
    if (!withStation) s += "<td class=\"x\">" + HtmlShort(r.user, 60) + "</td>";
    s += "</tr>\n";
  }
  return s;
}

// The script of the line page: every 5 s it reads /api/line and rewrites the
// tables, the chart and the store's state; texts go in as textContent only.
constexpr const char* kLineScript = R"((function(){
  function el(t,c,x){var e=document.createElement(t);if(c)e.className=c;if(x!==undefined)e.textContent=x;return e;}
  function yld(y){return y===null?'\u2013':y.toFixed(1)+' %';}
  function period(tr,p,k){[['passed',p.passed],['failed',p.failed],['yield',yld(p.yield)],['perHour',p.perHour.toFixed(1)]].forEach(function(c){var td=el('td','n',String(c[1]));td.dataset.f=k+'.'+c[0];tr.appendChild(td);});}
  function link(href,text){var a=el('a','',text);a.href=href;return a;}
  function show(d){
    var b=document.getElementById('store');
    if(d.database.reachable){b.hidden=true;b.textContent='';}else{b.hidden=false;b.textContent='database unreachable since '+d.database.since;}
    document.getElementById('updated').textContent=d.now;
    var rows=d.stations.map(function(s){var tr=el('tr');tr.dataset.station=s.name;var td=el('td');td.appendChild(link('/station/'+encodeURIComponent(s.name)+'?day='+d.day,s.name));tr.appendChild(td);
      period(tr,s.today,'today');period(tr,s.hour,'hour');
      var l=el('td','t'+(s.silent?' silent':''),s.last===null?'never':s.last+(s.silent?' \u00b7 silent '+s.silentMinutes+' min':''));l.dataset.f='last';tr.appendChild(l);return tr;});
    document.querySelector('#stations tbody').replaceChildren.apply(document.querySelector('#stations tbody'),rows);
    document.getElementById('steps').innerHTML=d.failuresChart;
    rows=d.recent.map(function(r){var tr=el('tr');tr.appendChild(el('td','t',r.time));var n=el('td','n');n.appendChild(r.sn?link('/probe/'+r.sn,String(r.sn)):el('span','','\u2013'));tr.appendChild(n);
      var st=el('td');st.appendChild(link('/station/'+encodeURIComponent(r.station)+'?day='+r.time.slice(0,10),r.station.length>60?r.station.slice(0,60)+'\u2026':r.station));tr.appendChild(st);
      tr.appendChild(el('td',{passed:'pass',failed:'fail'}[r.result]||'silent',r.result));tr.appendChild(el('td','x',r.step.length>80?r.step.slice(0,80)+'\u2026':r.step));tr.appendChild(el('td','x',r.reason.length>240?r.reason.slice(0,240)+'\u2026':r.reason));return tr;});
    document.querySelector('#recent tbody').replaceChildren.apply(document.querySelector('#recent tbody'),rows);
    document.body.dataset.refreshes=String(Number(document.body.dataset.refreshes||0)+1);
  }
  function tick(){fetch('/api/line',{cache:'no-store'}).then(function(r){if(!r.ok)throw new Error(r.status);return r.json();}).then(show).catch(function(){
    var b=document.getElementById('store');b.hidden=false;b.textContent='kavra-line unreachable since '+new Date().toLocaleTimeString();}).finally(function(){setTimeout(tick,5000);});}
  setTimeout(tick,5000);
})();
)";

// Time 0 means none and becomes null, which the script shows as "never".
std::string JsonTime(int64_t t) { return t ? JsonString(TimeText(t)) : "null"; }

// The object's closing brace must stay its last character, because ProbeJson removes it to append
// more fields to the same object.
std::string RunJson(const TRun& r) {
  return "{\"sn\":" + std::to_string(r.serialNo) + ",\"station\":" + JsonString(r.station) + ",\"result\":\"" +
         ResultWord(r.result) + "\",\"time\":" + JsonString(TimeText(r.start)) + ",\"epoch\":" +
         std::to_string(r.start) + ",\"end\":" + std::to_string(r.end) + ",\"step\":" + JsonString(StepName(r)) +
         ",\"stepNumber\":" + std::to_string(r.failedStep) + ",\"reason\":" + JsonString(r.reason) +
         ",\"operator\":" + JsonString(r.user) + ",\"type\":" + JsonString(r.moduleType) +
         ",\"label\":" + JsonString(r.label) + "}";
}

// cancelled, probes and firstPassed appear only in JSON; the page shows passed, failed, yield and
// perHour.
std::string PeriodJson(const TPeriodFigures& p) {
  return "{\"passed\":" + std::to_string(p.passed) + ",\"failed\":" + std::to_string(p.failed) +
         ",\"cancelled\":" + std::to_string(p.cancelled) +
         ",\"probes\":" + std::to_string(p.probes) + ",\"firstPassed\":" + std::to_string(p.firstPassed) +
         ",\"yield\":" + YieldJson(p) + ",\"perHour\":" + Number(p.perHour, 1) + "}";
}

// since is null while the store is reachable; the script tests reachable before it reads since.
std::string StoreJson(const TStoreState& store) {
  return std::string("{\"reachable\":") + (store.reachable ? "true" : "false") +
         ",\"since\":" + (store.reachable ? "null" : JsonTime(store.unreachableSince)) + "}";
}

}  // namespace

// Each invalid byte becomes one replacement, and the scan moves on by one byte. A three-byte
// character cut after two bytes therefore yields two replacements: the lead byte fails, then the
// lone continuation byte fails.
std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t n = CharLength(text, i);
    if (n == 0) {
      out += kReplacement;
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

// Works on validated text, so a multi-byte character is never split. Control characters other than
// newline and tab, and DEL, become U+FFFD. Newlines are kept and show as line breaks in cells
// styled white-space pre-line.
std::string HtmlText(std::string_view text) {
  const std::string valid = ValidUtf8(text);
  std::string out;
  out.reserve(valid.size() + 16);
  for (const char c : valid) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') || c == 0x7F)
          out += kReplacement;
        else
          out += c;
    }
  }
  return out;
}

// Counts characters, not bytes, in the validated text, so CharLength never returns 0 here and the
// loop always advances. Escaping happens after the cut so an entity is never split, and the
// ellipsis is added only when text was dropped. A 61-character name with maxChars 60 shows its
// first 60 characters and the ellipsis.
std::string HtmlShort(std::string_view text, size_t maxChars) {
  const std::string valid = ValidUtf8(text);
  size_t chars = 0, i = 0;
  while (i < valid.size() && chars < maxChars) {
    i += CharLength(valid, i);
    ++chars;
  }
  if (i >= valid.size()) return HtmlText(valid);
  return HtmlText(std::string_view(valid).substr(0, i)) + "\xE2\x80\xA6";
}

std::string JsonString(std::string_view text) {
  const std::string valid = ValidUtf8(text);
  std::string out = "\"";
  out.reserve(valid.size() + 16);
  for (const char c : valid) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20 || c == '<' || c == '>' || c == '&' || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", u);
          out += buf;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string LinePage(const TLineFigures& f, const TStoreState& store) {
  // The heading's date and the Updated time come from f.now, while the station links use
  // f.dayStart.
  std::string s = Head("Kavra line") + Header("Line " + Esc(DayText(f.now))) + StoreBanner(store) + "<main>\n";
  s += "<section><h2>Stations</h2><p class=\"note\">Today since 00:00 and the last hour; a station without a probe "
       "for 10 minutes is marked silent. Updated <span id=\"updated\">" +
       Esc(TimeText(f.now)) +
       "</span>.</p>\n<table id=\"stations\"><thead><tr><th rowspan=\"2\">Station</th><th class=\"group\" "
       "colspan=\"4\">Today</th><th class=\"group\" colspan=\"4\">Last hour</th><th rowspan=\"2\">Last probe</th>"
       "</tr>\n<tr><th class=\"n\">passed</th><th class=\"n\">failed</th><th class=\"n\">first-pass yield</th><th "
       "class=\"n\">probes/h</th><th class=\"n\">passed</th><th class=\"n\">failed</th><th class=\"n\">first-pass "
       "yield</th><th class=\"n\">probes/h</th></tr></thead>\n<tbody>\n";
  for (const TStationFigures& st : f.stations) {
    s += "<tr data-station=\"" + Esc(st.name) + "\"><td>" + StationLink(st.name, f.dayStart) + "</td>" +
         PeriodCells(st.today, "today") + PeriodCells(st.hour, "hour") + LastCell(st, f.now) + "</tr>\n";
  }
  s += "</tbody></table></section>\n<div class=\"grid\"><section><h2>Failures by step today</h2><div id=\"steps\">" +
       FailureChart(f.failuresByStep) + "</div></section>\n";
  // The section title reports kRecentRuns, the most runs the figures hold, even when fewer are
  // listed.
  s += "<section><h2>Last " + std::to_string(kRecentRuns) +
       " probes</h2>\n<table id=\"recent\"><thead><tr><th>Time</th><th class=\"n\">Probe</th><th>Station</th>"
       "<th>Result</th><th>Failed step</th><th>Reason</th></tr></thead>\n<tbody>\n" +
       RunRows(f.recent, true) + "</tbody></table></section></div>\n</main>\n<script src=\"/line.js\"></script>\n" +
       Footer();
  return s;
}

std::string LineScript() { return kLineScript; }

// silentMinutes is 0 for a station that never ran. failuresChart carries the same SVG as the page
// as a JSON string, which the script assigns to innerHTML; failuresByStep gives the same counts as
// data.
std::string LineJson(const TLineFigures& f, const TStoreState& store) {
  std::string s = "{\"now\":" + JsonString(TimeText(f.now)) + ",\"epoch\":" + std::to_string(f.now) +
                  ",\"day\":" + JsonString(DayText(f.now)) + ",\"database\":" + StoreJson(store) + ",\"stations\":[";
  for (size_t i = 0; i < f.stations.size(); ++i) {
    const TStationFigures& st = f.stations[i];
    s += (i ? "," : "") + std::string("{\"name\":") + JsonString(st.name) + ",\"today\":" + PeriodJson(st.today) +
         ",\"hour\":" + PeriodJson(st.hour) + ",\"last\":" + JsonTime(st.last) + ",\"silent\":" +
         (st.silent ? "true" : "false") + ",\"silentMinutes\":" + std::to_string(st.last ? (f.now - st.last) / 60 : 0) +
         "}";
  }
  s += "],\"failuresByStep\":[";
  for (size_t i = 0; i < f.failuresByStep.size(); ++i)
    s += (i ? "," : "") + std::string("{\"step\":") + JsonString(f.failuresByStep[i].step) +
         ",\"count\":" + std::to_string(f.failuresByStep[i].count) + "}";
  s += "],\"failuresChart\":" + JsonString(FailureChart(f.failuresByStep)) + ",\"recent\":[";
  for (size_t i = 0; i < f.recent.size(); ++i) s += (i ? "," : "") + RunJson(f.recent[i]);
  return s + "]}";
}

// Fewer than two points show a message instead, which also keeps pts.size() - 1 from being zero
// below.
std::string TdrSvg(const history::THistoryCurve& curve) {
  const auto& pts = curve.points;
  if (pts.size() < 2) return "<p class=\"empty\">No TDR curve.</p>";
  const int w = 480, h = 210, left = 34, bottom = 22, top = 8, right = 10;
  int64_t t0 = pts.front().time, t1 = pts.front().time;
  for (const auto& p : pts) {
    t0 = std::min<int64_t>(t0, p.time);
    t1 = std::max<int64_t>(t1, p.time);
  }
  // Level over transit time; over the point's number when the times do not spread.
  const bool byTime = t1 > t0;
  // Maps x between 34 and 470 px. When all times are equal, the point's index is used instead of
  // its time.
  const auto x = [&](size_t i, int64_t t) {
    const double share = byTime ? static_cast<double>(t - t0) / static_cast<double>(t1 - t0)
                                : static_cast<double>(i) / static_cast<double>(pts.size() - 1);
    return Number(left + (w - left - right) * share, 1);
  };
  // Levels are clamped to 0..255 and drawn upwards: 255 sits at y 8 and 0 at y 188, and 128 gives
  // 8 + 180 * 127 / 255 = 97.6.
  const auto y = [&](int level) { return Number(top + (h - top - bottom) * (255 - std::clamp(level, 0, 255)) / 255.0, 1); };
  std::string s = "<svg class=\"tdr\" role=\"img\" aria-label=\"TDR curve\" viewBox=\"0 0 " + std::to_string(w) + " " +
                  std::to_string(h) + "\" width=\"100%\" style=\"max-width:560px\">";
  for (int level : {0, 64, 128, 192, 255})
    s += "<line x1=\"" + std::to_string(left) + "\" x2=\"" + std::to_string(w - right) + "\" y1=\"" + y(level) +
         "\" y2=\"" + y(level) + "\" stroke=\"#e3e7ea\"/><text x=\"" + std::to_string(left - 4) + "\" y=\"" + y(level) +
         "\" dy=\"4\" text-anchor=\"end\">" + std::to_string(level) + "</text>";
  const std::string axisY = std::to_string(h - 5);
  // The axis ends are labelled with the first and last time in ps, or on an index axis with "point
  // 1" and "point N".
  s += "<text x=\"" + std::to_string(left) + "\" y=\"" + axisY + "\">" +
       (byTime ? std::to_string(t0) + " ps" : std::string("point 1")) + "</text><text x=\"" +
       std::to_string(w - right) + "\" y=\"" + axisY + "\" text-anchor=\"end\">" +
       (byTime ? std::to_string(t1) + " ps" : "point " + std::to_string(pts.size())) + "</text>";
  std::string line;
  // The points are "x,y" pairs separated by spaces, each number with one decimal.
  for (size_t i = 0; i < pts.size(); ++i) line += (i ? " " : "") + x(i, pts[i].time) + "," + y(pts[i].level);
  s += "<polyline fill=\"none\" stroke=\"#1f5f99\" stroke-width=\"1.8\" points=\"" + line + "\"/>";
  // The measuring and reflection points where they lie on the curve's span.
  const auto mark = [&](int32_t t, int level, const char* colour, const char* name) {
    // Marks need a time axis: on an index axis, or outside the curve's time span, they are left
    // out. When the axis is by time, x ignores the index passed to it.
    if (!byTime || t < t0 || t > t1) return;
    s += "<circle cx=\"" + x(0, t) + "\" cy=\"" + y(level) + "\" r=\"4\" fill=\"" + colour + "\"><title>" + name +
         " " + std::to_string(t) + " ps, level " + std::to_string(level) + "</title></circle>";
  };
  mark(curve.measTime, curve.measLevel, "#c4412f", "measuring point");
  mark(curve.reflectTime, curve.reflectLevel, "#1e7d3a", "reflection point");
  return s + "</svg>";
}

std::string ProbePage(uint32_t serialNo, const history::TProbeHistory& p, const TStoreState& store) {
  const std::string sn = std::to_string(serialNo);
  std::string s = Head("Probe " + sn) + Header("<a href=\"/\" style=\"color:inherit\">Line</a> \xE2\x80\xBA Probe " + sn) +
                  StoreBanner(store) + "<main>\n<h1>Probe " + sn + "</h1>\n";
  s += "<section><h2>Birth records</h2>";
  if (p.runs.empty()) s += "<p class=\"empty\">No station run.</p>";
  s += "<div class=\"births\">";
  // Runs are drawn from the last element back, so the page shows them in reverse store order,
  // while ProbeJson keeps store order.
  for (size_t i = p.runs.size(); i-- > 0;) {  // the newest first
    const history::THistoryRun& r = p.runs[i];
    s += "<div class=\"birth\" data-result=\"" + std::string(ResultWord(r.result)) + "\"><dl><dt>Result</dt><dd class=\"" +
         (r.result == history::ERunResult::Pass ? "pass" : r.result == history::ERunResult::Fail ? "fail" : "silent") +
         "\">" + ResultWord(r.result) + "</dd>";
    // Failed step and reason are shown for failed and cancelled runs only.
    if (r.result != history::ERunResult::Pass)
      s += "<dt>Failed step</dt><dd class=\"step\">" + Esc(StepName(r)) + "</dd><dt>Reason</dt><dd class=\"reason\">" +
           Esc(r.reason) + "</dd>";
    s += "<dt>Time</dt><dd>" + Esc(TimeText(r.start)) + " to " + Esc(TimeText(r.end)) + "</dd><dt>Station</dt><dd>" +
         StationLink(r.station, DayStart(r.start)) + " on " + Esc(r.host) + "</dd><dt>Operator</dt><dd>" + Esc(r.user) +
         "</dd><dt>Type</dt><dd>" + Esc(r.moduleType) + " (code " + std::to_string(r.moduleCode) + "), firmware " +
         Esc(r.fwVersion) + ", hardware " + Esc(r.hwVersion) + "</dd><dt>Label</dt><dd>" + Esc(r.label) +
         "</dd><dt>Recipe</dt><dd>" + Esc(r.recipePath) + "</dd></dl>";
    if (r.hasCurve) s += TdrSvg(r.curve);
    if (!r.steps.empty()) {
      s += "<table class=\"steps\"><thead><tr><th class=\"n\">#</th><th>Step</th><th>Status</th><th>Value</th>"
           "<th>Limit</th><th>Reason</th></tr></thead><tbody>";
      for (size_t k = 0; k < r.steps.size(); ++k) {
        const history::THistoryStep& st = r.steps[k];
        // Statuses other than PASS and FAIL take the warning class; the status text itself is
        // shown escaped.
        const std::string cls = st.status == "PASS" ? "pass" : st.status == "FAIL" ? "fail" : "silent";
        s += "<tr><td class=\"n\">" + std::to_string(k + 1) + "</td><td class=\"x\">" + Esc(st.name) +
             "</td><td class=\"" + cls + "\">" + Esc(st.status) + "</td><td class=\"x\">" + Esc(st.value) +
             "</td><td class=\"x\">" + Esc(st.limit) + "</td><td class=\"x\">" + Esc(st.reason) + "</td></tr>";
      }
      s += "</tbody></table>";
    }
    s += "</div>";
  }
  s += "</div></section>\n<section><h2>Service events</h2>";
  if (p.events.empty()) {
    s += "<p class=\"empty\">No service event.</p>";
  } else {
    s += "<table id=\"events\"><thead><tr><th>Time</th><th>Operation</th><th>Program</th><th>Operator</th>"
         "<th>Host</th><th>Result</th><th>Changes</th></tr></thead><tbody>\n";
    for (const history::THistoryEvent& e : p.events) {
      std::string changes;
      // Changes are joined with newlines and escaped once together; the pre-line cell shows each
      // change on its own line.
      for (const history::THistoryChange& c : e.changes)
        changes += (changes.empty() ? "" : "\n") + c.parameter + ": " + c.before + " \xE2\x86\x92 " + c.after;
      s += "<tr><td class=\"t\">" + Esc(TimeText(e.time)) + "</td><td class=\"x\">" + Esc(e.operation) +
           "</td><td>" + Esc(e.program) + "</td><td>" + Esc(e.user) + "</td><td>" + Esc(e.host) + "</td>" +
           (e.ok ? std::string("<td class=\"pass\">done</td>") : "<td class=\"fail\">failed: " + Esc(e.reason) + "</td>") +
           "<td class=\"x\">" + Esc(changes) + "</td></tr>\n";
    }
    s += "</tbody></table>";
  }
  return s + "</section>\n</main>\n" + Footer();
}

std::string ProbeJson(uint32_t serialNo, const history::TProbeHistory& p) {
  std::string s = "{\"sn\":" + std::to_string(serialNo) + ",\"births\":[";
  for (size_t i = 0; i < p.runs.size(); ++i) {
    const history::THistoryRun& r = p.runs[i];
    std::string run = RunJson(r);
    // Removes RunJson's closing brace so that host, steps and tdr join the same object; the brace
    // is added back at the end of the loop body.
    run.pop_back();
    s += (i ? "," : "") + run + ",\"host\":" + JsonString(r.host) + ",\"moduleCode\":" + std::to_string(r.moduleCode) +
         ",\"firmware\":" + JsonString(r.fwVersion) + ",\"hardware\":" + JsonString(r.hwVersion) +
         ",\"recipe\":" + JsonString(r.recipePath) + ",\"steps\":[";
    for (size_t k = 0; k < r.steps.size(); ++k) {
      const history::THistoryStep& st = r.steps[k];
      s += (k ? "," : "") + std::string("{\"kind\":") + JsonString(st.kind) + ",\"name\":" + JsonString(st.name) +
           ",\"status\":" + JsonString(st.status) + ",\"value\":" + JsonString(st.value) +
           ",\"limit\":" + JsonString(st.limit) + ",\"reason\":" + JsonString(st.reason) + "}";
    }
    s += "],\"tdr\":";
    if (!r.hasCurve) {
      s += "null";
    } else {
      s += "{\"measTime\":" + std::to_string(r.curve.measTime) + ",\"measLevel\":" + std::to_string(r.curve.measLevel) +
           ",\"reflectTime\":" + std::to_string(r.curve.reflectTime) +
           ",\"reflectLevel\":" + std::to_string(r.curve.reflectLevel) + ",\"points\":[";
      // Each point is a [time, level] pair, in the order the curve holds them.
      for (size_t k = 0; k < r.curve.points.size(); ++k)
        s += (k ? ",[" : "[") + std::to_string(r.curve.points[k].time) + "," +
             std::to_string(r.curve.points[k].level) + "]";
      s += "]}";
    }
    s += "}";
  }
  s += "],\"events\":[";
  for (size_t i = 0; i < p.events.size(); ++i) {
    const history::THistoryEvent& e = p.events[i];
    s += (i ? "," : "") + std::string("{\"time\":") + JsonString(TimeText(e.time)) +
         ",\"epoch\":" + std::to_string(e.time) + ",\"operation\":" + JsonString(e.operation) +
         ",\"program\":" + JsonString(e.program) + ",\"operator\":" + JsonString(e.user) +
         ",\"host\":" + JsonString(e.host) + ",\"ok\":" + (e.ok ? "true" : "false") +
         ",\"reason\":" + JsonString(e.reason) + ",\"changes\":[";
    for (size_t k = 0; k < e.changes.size(); ++k)
      s += (k ? "," : "") + std::string("{\"parameter\":") + JsonString(e.changes[k].parameter) +
           ",\"before\":" + JsonString(e.changes[k].before) + ",\"after\":" + JsonString(e.changes[k].after) + "}";
    s += "]}";
  }
  return s + "]}";
}

std::string StationPage(const std::string& station, int64_t dayStart, const std::vector<TRun>& runs,
                        const TStoreState& store) {
  const std::string day = DayText(dayStart);
  // The days before and after, at noon: a day of a clock change is not 24 h long.
  const std::string before = DayText(dayStart - 12 * 3600), after = DayText(dayStart + 36 * 3600);
  // The name is percent-encoded for the path and then escaped for the href attribute; before and
  // after are appended to this prefix.
  const std::string self = "/station/" + Esc(UrlSegment(station)) + "?day=";
  // Cancelled runs count in the total of the summary but in neither passed nor failed.
  int passed = 0, failed = 0;
  for (const TRun& r : runs) {
    if (r.result == history::ERunResult::Pass) ++passed;
    if (r.result == history::ERunResult::Fail) ++failed;
  }
  // Head escapes the title itself. The crumb shows the name cut to 60 characters, and the h1 shows
  // it in full, escaped.
  std::string s = Head("Station " + station + " " + day) +
                  Header("<a href=\"/\" style=\"color:inherit\">Line</a> \xE2\x80\xBA Station " + HtmlShort(station, 60)) +
                  StoreBanner(store) + "<main>\n<h1>Station <span id=\"station\">" + Esc(station) + "</span>, " + day +
                  "</h1>\n<section><p class=\"note\" style=\"margin-top:0\"><a href=\"" + self + before +
                  "\">\xE2\x80\xB9 " + before + "</a> \xC2\xB7 <a href=\"" + self + after + "\">" + after +
                  " \xE2\x80\xBA</a></p><p id=\"summary\">" + std::to_string(runs.size()) + " runs: " +
                  std::to_string(passed) + " passed, " + std::to_string(failed) + " failed.</p>";
  if (runs.empty()) {
    s += "<p class=\"empty\">No run on this day.</p>";
  } else {
    s += "<table id=\"runs\"><thead><tr><th>Time</th><th class=\"n\">Probe</th><th>Result</th><th>Failed step</th>"
         "<th>Reason</th><th>Operator</th></tr></thead><tbody>\n" +
         RunRows(runs, false) + "</tbody></table>";
  }
  return s + "</section>\n</main>\n" + Footer();
}

std::string StationJson(const std::string& station, int64_t dayStart, const std::vector<TRun>& runs) {
  std::string s = "{\"station\":" + JsonString(station) + ",\"day\":" + JsonString(DayText(dayStart)) + ",\"runs\":[";
  for (size_t i = 0; i < runs.size(); ++i) s += (i ? "," : "") + RunJson(runs[i]);
  return s + "]}";
}

// Title and text are both escaped. A message page has no store banner and no script.
std::string MessagePage(const std::string& title, const std::string& text) {
  return Head(title) + Header("<a href=\"/\" style=\"color:inherit\">Line</a>") + "<main>\n<h1>" + Esc(title) +
         "</h1><section><p id=\"message\">" + Esc(text) + "</p></section></main>\n" + Footer();
}

}  // namespace line
