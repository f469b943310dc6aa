/*
 * Renders a catalogue report as one HTML page with its style, script, data and pictures inside.
 * Write first turns the timeline into JSON, which also gives each channel its colour index, and
 * then streams the sections in page order. The colour map links them: WriteChannels needs it
 * filled, and WriteStorage adds channels that only the statistics know. The JSON goes into a data
 * block, from which the script at the end of the body draws the timeline in the browser; the other
 * sections are finished HTML.
 */
#include "CReportPage.h"

#include <algorithm>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "CThumbnail.h"
#include "TimeText.h"

namespace picrec_tools {

namespace {

const char* const kPalette[] = {"#3b7dd8", "#e07b39", "#3aa35b", "#b04ac2", "#c9a227",
                                "#2bb3b1", "#d04a5f", "#7a6a58", "#6c7bd0", "#8fb339"};

// The index wraps, so channels 0 and 10 share the first of the ten colours.
const char* ColorOf(size_t i) { return kPalette[i % (sizeof(kPalette) / sizeof(kPalette[0]))]; }

// Divides by 1024 until the value is below 1024 or the unit is TB: 1536 gives "1.5 KB" and 900
// gives "900 B". From TB on the number just grows.
std::string Bytes(int64_t n) {
    const char* units[] = {"B", "KB", "MB", "GB", "TB"};
    double d = static_cast<double>(n);
    int u = 0;
    while (d >= 1024 && u < 4) {
        d /= 1024;
        ++u;
    }
    char sz[32];
    std::snprintf(sz, sizeof(sz), u ? "%.1f %s" : "%.0f %s", d, units[u]);
    return sz;
}

// Copied into the page as it stands, without Escape. This and the script below are raw literals
// that end at the first closing parenthesis followed by a double quote, so neither may contain
// that pair. The class names are those the section writers emit, so renaming one means changing
// both places.
const char* const kStyle = R"(
body{font:14px/1.4 system-ui,sans-serif;margin:20px;color:#222;background:#fafafa}
h1{font-size:22px;margin:0 0 4px}h2{font-size:17px;margin:26px 0 8px;border-bottom:1px solid #ddd}
.meta{color:#666}.num{text-align:right}
table{border-collapse:collapse}td,th{padding:3px 10px;border-bottom:1px solid #e4e4e4;text-align:left}
.swatch{display:inline-block;width:11px;height:11px;border-radius:2px;margin-right:5px;vertical-align:-1px}
#timeline{background:#fff;border:1px solid #ddd;overflow:hidden;user-select:none;cursor:grab}
#timeline svg{display:block}.controls button{margin-right:6px}
.grid{display:flex;flex-wrap:wrap;gap:10px}
figure{margin:0;background:#fff;border:1px solid #ddd;padding:6px;width:164px}
figure img{display:block;max-width:160px;max-height:120px;margin:auto}
figcaption{font-size:12px;color:#444;margin-top:4px;word-break:break-all}
.missing{width:160px;height:90px;display:flex;align-items:center;justify-content:center;background:#eee;color:#a33}
.ok{color:#2a7a3a}.bad{color:#b3261e}
)";

// Draws the timeline from the data block: one row per channel, bars for
// recordings, triangles for alarms, dots for pictures; the wheel, the
// buttons and dragging change the visible stretch of time.
const char* const kScript = R"(
(function(){
var D=JSON.parse(document.getElementById('report-data').textContent);
var box=document.getElementById('timeline'),NS='http://www.w3.org/2000/svg';
var W=Math.max(600,box.clientWidth||1200),L=170,R=20,ROW=46,TOP=26;
var full=[D.first,D.last];if(full[1]<=full[0])full=[full[0]-30,full[0]+30];
var pad=Math.max(1,(full[1]-full[0])*0.02);full=[full[0]-pad,full[1]+pad];var view=full.slice();
function el(n,a,p){var e=document.createElementNS(NS,n);for(var k in a)e.setAttribute(k,a[k]);if(p)p.appendChild(e);return e;}
function tip(e,t){el('title',{},e).textContent=t;}
function fmt(t){var d=new Date(t*1000);function z(n){return(n<10?'0':'')+n;}
 return d.getFullYear()+'-'+z(d.getMonth()+1)+'-'+z(d.getDate())+' '+z(d.getHours())+':'+z(d.getMinutes())+':'+z(d.getSeconds());}
function x(t){return L+(t-view[0])/(view[1]-view[0])*(W-L-R);}
function draw(){
 box.textContent='';var H=TOP+ROW*D.channels.length+10;
 var s=el('svg',{width:W,height:H,viewBox:'0 0 '+W+' '+H},box);
 var span=view[1]-view[0],steps=[1,5,10,30,60,300,600,1800,3600,7200,21600,43200,86400,604800,2592000,31536000];
 var step=steps[steps.length-1];for(var i=0;i<steps.length;i++){if(span/steps[i]<=8){step=steps[i];break;}}
 for(var t=Math.ceil(view[0]/step)*step;t<=view[1];t+=step){var gx=x(t);
  el('line',{x1:gx,x2:gx,y1:TOP-4,y2:H,stroke:'#eee'},s);
  var lb=el('text',{x:gx+2,y:12,'font-size':10,fill:'#777'},s);lb.textContent=fmt(t);}
 D.channels.forEach(function(c,ci){
  var y=TOP+ci*ROW;el('rect',{x:L,y:y,width:W-L-R,height:ROW-8,fill:ci%2?'#f6f6f6':'#fbfbfb'},s);
  var t1=el('text',{x:6,y:y+15,'font-size':12,fill:'#222'},s);t1.textContent=c.title||c.id;
  var t2=el('text',{x:6,y:y+30,'font-size':10,fill:'#777'},s);t2.textContent=c.id;
  c.bars.forEach(function(b){var x0=Math.max(L,x(b[0])),x1=Math.min(W-R,x(b[1]));if(x1<L||x0>W-R)return;
   var r=el('rect',{'class':'rec',x:x0,y:y+10,width:Math.max(1.5,x1-x0),height:16,fill:c.color,rx:2},s);
   tip(r,(b[2]>1?b[2]+' recordings ':'recording ')+fmt(b[0])+' \u2013 '+fmt(b[1])+', '+b[3]+' bytes');});
  c.pictures.forEach(function(p){var px=x(p[0]);if(px<L||px>W-R)return;
   var m=el('circle',{'class':'pic',cx:px,cy:y+32,r:3,fill:'#555'},s);
   tip(m,(p[2]>1?p[2]+' pictures from ':'picture ')+fmt(p[0])+(p[2]>1?' to '+fmt(p[1]):''));});
  c.alarms.forEach(function(a){var ax=x(a[0]);if(ax<L||ax>W-R)return;
   var m=el('path',{'class':'alarm',d:'M'+ax+' '+(y+9)+'l-5 -8h10z',fill:'#d11'},s);
   tip(m,(a[3]>1?a[3]+' alarms':'alarm')+' at '+fmt(a[0])+', type '+(a[1]<0?'several':a[1])+', device '+(a[2]||'several'));});
 });
 document.getElementById('view').textContent=fmt(view[0])+' \u2013 '+fmt(view[1]);
}
function zoom(f,at){var c=at===undefined?(view[0]+view[1])/2:at,h=(view[1]-view[0])*f;
 if(h<2)h=2;view=[c-(c-view[0])*f,c+(view[1]-c)*f];draw();}
document.getElementById('zin').onclick=function(){zoom(0.5);};
document.getElementById('zout').onclick=function(){zoom(2);};
document.getElementById('zreset').onclick=function(){view=full.slice();draw();};
box.addEventListener('wheel',function(e){e.preventDefault();var r=box.getBoundingClientRect();
 var t=view[0]+(e.clientX-r.left-L)/(W-L-R)*(view[1]-view[0]);zoom(e.deltaY<0?0.8:1.25,t);},{passive:false});
var drag=null;box.addEventListener('mousedown',function(e){drag={x:e.clientX,v:view.slice()};});
window.addEventListener('mouseup',function(){drag=null;});
window.addEventListener('mousemove',function(e){if(!drag)return;var dt=(e.clientX-drag.x)/(W-L-R)*(drag.v[1]-drag.v[0]);
 view=[drag.v[0]-dt,drag.v[1]-dt];draw();});
draw();
})();
)";

// Builds the object the script parses. Bars, pictures and alarms go out as arrays that are read by
// position, so a change of order here needs the same change in kScript: there b[3] is a bar's
// bytes and a[2] an alarm's device. Along the way it numbers the channels in pColor, in the order
// of Channels().
nlohmann::json TimelineJson(const CReportTimeline& tl, std::map<std::string, size_t>* pColor) {
    nlohmann::json channels = nlohmann::json::array();
    for (const auto& e : tl.Channels()) {
        const TimelineChannel& c = e.second;
        // Taken before the insertion below, which makes the map grow: starting from an empty map,
        // the first channel gets 0 and the second 1.
        const size_t nColor = pColor->size();
        (*pColor)[c.strChnlID] = nColor;
        nlohmann::json bars = nlohmann::json::array(), pics = nlohmann::json::array(),
                       alarms = nlohmann::json::array();
        for (const TimelineSpan& b : c.vecBars) bars.push_back({b.nStart, b.nEnd, b.nCount, b.nBytes});
        for (const TimelineSpan& p : c.vecPictures) pics.push_back({p.nStart, p.nEnd, p.nCount});
        for (const TimelineAlarm& a : c.vecAlarms) alarms.push_back({a.nTime, a.nType, a.strDevID, a.nCount});
        // The colour goes out as text, so the script needs no palette of its own and its bars
        // match the swatches in the tables.
        channels.push_back({{"id", c.strChnlID}, {"title", c.strChnlTitle}, {"color", ColorOf(nColor)},
                            {"bars", bars}, {"pictures", pics}, {"alarms", alarms}});
    }
    // With nothing in the timeline the bounds still hold their INT64 limits. They go out as 0 and
    // 0, which the script widens by 30 s on either side so that its scale does not divide by zero.
    return {{"first", tl.First() == INT64_MAX ? 0 : tl.First()},
            {"last", tl.Last() == INT64_MIN ? 0 : tl.Last()},
            {"channels", channels}};
}

// Needs the map that TimelineJson filled from the same timeline: at() throws for a channel without
// a colour.
void WriteChannels(std::ostream& out, const CReportTimeline& tl,
                   const std::map<std::string, size_t>& mapColor) {
    out << "<h2>Channels</h2>\n";
    if (tl.Channels().empty()) {
        out << "<p>No recordings or pictures in the catalogue";
        out << ".</p>\n";
        return;
    }
    out << "<table id=\"channels\"><tr><th>channel</th><th>title</th><th>device</th>"
           "<th class=num>recordings</th><th class=num>bars</th><th class=num>alarms</th>"
           "<th class=num>pictures</th></tr>\n";
    for (const auto& e : tl.Channels()) {
        const TimelineChannel& c = e.second;
        out << "<tr class=\"channel\"><td><span class=swatch style=\"background:"
            << ColorOf(mapColor.at(c.strChnlID)) << "\"></span>" << CReportPage::Escape(c.strChnlID)
            << "</td><td>" << CReportPage::Escape(c.strChnlTitle) << "</td><td>"
            << CReportPage::Escape(c.strDevTitle.empty() ? c.strDevID : c.strDevTitle + " (" + c.strDevID + ")")
            << "</td><td class=num>" << c.nRecordings << "</td><td class=num>" << c.vecBars.size()
            << "</td><td class=num>" << c.nAlarms << "</td><td class=num>" << c.nPictures
            << "</td></tr>\n";
    }
    out << "</table>\n";
}

// Pictures are embedded as base64 data, so the page shows them without the original files. Where
// vecJpeg is empty, the text in strWhy takes the image's place and the file path becomes its
// tooltip.
void WriteThumbnails(std::ostream& out, const ReportContent& c) {
    const int64_t nAll = c.pTimeline->Pictures();
    out << "<h2>Pictures</h2>\n<p class=meta>";
    // Compared with the thumbnails actually at hand, not with the bound: 500 pictures and 60
    // thumbnails print "60 of 500", while equal numbers print the total alone.
    if (static_cast<size_t>(nAll) > c.vecThumbnails.size()) {
        out << c.vecThumbnails.size() << " of " << nAll
            << " pictures, spread evenly over time (at most " << c.nThumbnailBound << " are shown).";
    } else {
        out << nAll << " pictures.";
    }
    out << "</p>\n<div class=grid id=\"thumbnails\">\n";
    for (const ReportThumbnail& t : c.vecThumbnails) {
        // Kept unescaped here and escaped at each use, once as an attribute and once as element
        // text.
        const std::string strCaption = t.picture.strChnlID +
                                       (t.picture.strChnlTitle.empty() ? "" : " " + t.picture.strChnlTitle) +
                                       " · " + FormatLocalTime(t.picture.nTime);
        out << "<figure>";
        if (!t.vecJpeg.empty()) {
            out << "<img class=\"thumb\" alt=\"" << CReportPage::Escape(strCaption)
                << "\" src=\"data:image/jpeg;base64," << Base64(t.vecJpeg) << "\">";
        } else {
            out << "<div class=\"missing\" title=\"" << CReportPage::Escape(t.picture.strFile) << "\">"
                << CReportPage::Escape(t.strWhy) << "</div>";
        }
        out << "<figcaption>" << CReportPage::Escape(strCaption) << "</figcaption></figure>\n";
    }
    out << "</div>\n";
}

// Stacked bars per day, one colour per channel; the height is the bytes of
// recordings and pictures.
void WriteStorage(std::ostream& out, const ZNT::CatalogueStatsResult& stats,
                  std::map<std::string, size_t>* pColor) {
    out << "<h2>Storage per day</h2>\n";
    // The maps keep the days in text order and stack the channels in the same order within each
    // day. Several entries for one day and channel add up.
    std::map<std::string, std::map<std::string, int64_t>> mapDays;  // day -> channel -> bytes
    std::set<std::string> setChannels;
    for (const ZNT::CatalogueDayStats& d : stats.vecDays) {
        mapDays[d.strDay][d.strChnlID] += d.nBytes + d.nPictureBytes;
        setChannels.insert(d.strChnlID);
        // Channels the timeline has coloured keep that colour; one known only to the statistics
        // gets the next free index.
        if (!pColor->count(d.strChnlID)) {
            const size_t n = pColor->size();
            (*pColor)[d.strChnlID] = n;
        }
    }
    if (mapDays.empty()) {
        out << "<p>Nothing stored.</p>\n";
    } else {
        // The largest daily total sets the scale. Starting at 1 avoids a division by zero when
        // every day adds up to 0 bytes.
        int64_t nMax = 1;
        for (const auto& d : mapDays) {
            int64_t n = 0;
            for (const auto& c : d.second) n += c.second;
            nMax = std::max(nMax, n);
        }
        // The bars share about 900 pixels but stay 8 to 60 wide: 30 days give 30, 5 days give 60
        // instead of 180, and 365 days give 8 instead of 2. The division relies on the empty case
        // having been handled above.
        const int nBarW = std::max(8, std::min(60, 900 / static_cast<int>(mapDays.size())));
        // 70 pixels of margin plus a gap of 6 after each bar: 30 days at width 30 make 70 + 30 *
        // 36 = 1150.
        const int nH = 180, nW = 70 + static_cast<int>(mapDays.size()) * (nBarW + 6);
        out << "<svg id=\"storage\" width=\"" << nW << "\" height=\"" << nH + 40
            << "\" style=\"background:#fff;border:1px solid #ddd\">\n";
        out << "<text x=4 y=14 font-size=11 fill=#666>" << Bytes(nMax) << "</text>\n";
        int nX = 64;
        for (const auto& d : mapDays) {
            // SVG y grows downwards, so a stack starts at its base, y 190, and moves up by each
            // part's height before drawing it. The largest day ends at y 10.
            double dY = nH + 10;
            for (const auto& c : d.second) {
                // In proportion to nMax: a channel with a quarter of the largest daily total gets
                // 45 of the 180 pixels.
                const double dH = static_cast<double>(c.second) / static_cast<double>(nMax) * nH;
                dY -= dH;
                out << "<rect class=\"day\" x=" << nX << " y=" << dY << " width=" << nBarW
                    << " height=" << dH << " fill=\"" << ColorOf((*pColor)[c.first]) << "\"><title>"
                    << CReportPage::Escape(d.first + " " + c.first + ": " + Bytes(c.second))
                    << "</title></rect>\n";
            }
            if (mapDays.size() <= 31 || nX % 5 == 0) {
                out << "<text x=" << nX << " y=" << nH + 26 << " font-size=10 fill=#555>"
                    << CReportPage::Escape(d.first.substr(5)) << "</text>\n";
            }
            nX += nBarW + 6;
        }
        out << "</svg>\n<p>";
        // The legend follows setChannels rather than the colour map, so a timeline channel without
        // a storage entry does not appear.
        for (const std::string& s : setChannels) {
            out << "<span class=swatch style=\"background:" << ColorOf((*pColor)[s]) << "\"></span>"
                << CReportPage::Escape(s) << " &nbsp; ";
        }
        out << "</p>\n";
    }
    // Written even when no day has anything stored, since the volumes come from a list of their
    // own.
    out << "<table id=\"volumes\"><tr><th>volume (first folder)</th><th class=num>folders</th>"
           "<th class=num>recordings</th><th class=num>recorded</th><th class=num>pictures</th>"
           "<th class=num>of pictures</th><th class=num>free</th></tr>\n";
    // A negative nFreeBytes stands for unknown free space and is printed as words instead of going
    // through Bytes.
    for (const ZNT::CatalogueVolumeStats& v : stats.vecVolumes) {
        out << "<tr><td>" << CReportPage::Escape(v.strFolder) << "</td><td class=num>" << v.nFolders
            << "</td><td class=num>" << v.nFiles << "</td><td class=num>" << Bytes(v.nBytes)
            << "</td><td class=num>" << v.nPictures << "</td><td class=num>"
            << Bytes(v.nPictureBytes) << "</td><td class=num>"
            << (v.nFreeBytes < 0 ? std::string("unknown (not there)") : Bytes(v.nFreeBytes))
            << "</td></tr>\n";
    }
    out << "</table>\n";
}

// A kind without a case shows as "?" in the findings table, so a new constant needs its name added
// here.
const char* KindName(int nKind) {
    switch (nKind) {
        case ZNT::UPKEEP_MISSING_FILE: return "missing file";
        case ZNT::UPKEEP_ORPHAN_FILE: return "file without row";
        case ZNT::UPKEEP_WRONG_LENGTH: return "wrong length";
        case ZNT::UPKEEP_UNREADABLE: return "unreadable";
        case ZNT::UPKEEP_IN_PROGRESS: return "in progress";
        case ZNT::UPKEEP_RECENT: return "recent";
        case ZNT::UPKEEP_LOST_TAIL: return "lost tail";
        default: return "?";
    }
}

// Dereferences c.pCheck at once, so Write calls it only when that is set. The summary is written
// in either case; the table follows only when there are findings.
void WriteCheck(std::ostream& out, const ReportContent& c) {
    const ZNT::CatalogueCheckResult& r = *c.pCheck;
    out << "<h2>Check</h2>\n<p id=\"check-summary\" class=\"" << (r.IsConsistent() ? "ok" : "bad")
        << "\">" << (r.IsConsistent() ? "Consistent: " : "Problems found: ") << r.nPictureRows
        << " picture rows, " << r.nRecordRows << " recording rows, " << r.nFolders
        << " folders; " << r.nMissingFiles << " missing files, " << r.nOrphanFiles
        << " files without row, " << r.nWrongLengths << " wrong lengths, " << r.nUnreadable
        << " unreadable, " << r.nInProgress << " in progress, " << r.nRecent << " recent.</p>\n";
    if (r.vecFindings.empty()) return;
    out << "<table id=\"findings\"><tr><th>finding</th><th>row</th><th class=num>catalogued</th>"
           "<th class=num>on disk</th><th>file</th></tr>\n";
    size_t n = 0;
    for (const ZNT::CatalogueFinding& f : r.vecFindings) {
        // Counts before writing: with a bound of 200, findings 1 to 200 are written and number 201
        // ends the loop. The note after the table then tells how many there are in all.
        if (++n > c.nFindingBound) break;
        // An id of 0 and a negative length or size leave their cells blank; a length or size of 0
        // is a real value and is printed.
        out << "<tr><td>" << KindName(f.nKind) << "</td><td>" << (f.nID ? std::to_string(f.nID) : "")
            << "</td><td class=num>" << (f.nLenth < 0 ? "" : std::to_string(f.nLenth))
            << "</td><td class=num>" << (f.nFileSize < 0 ? "" : std::to_string(f.nFileSize))
            << "</td><td>" << CReportPage::Escape(f.strFolder + f.strName) << "</td></tr>\n";
    }
    out << "</table>\n";
    if (r.vecFindings.size() > c.nFindingBound) {
        out << "<p class=meta>The first " << c.nFindingBound << " of " << r.vecFindings.size()
            << " findings.</p>\n";
    }
}

}  // namespace

// Covers both quote characters, so the result fits into element text and into quoted attributes
// alike. Each input character is looked at once, so the ampersand of a replacement is not escaped
// again. Other bytes, those of UTF-8 sequences included, pass unchanged.
std::string CReportPage::Escape(const std::string& s) {
    std::string o;
    o.reserve(s.size());
    for (char ch : s) {
        switch (ch) {
            case '&': o += "&amp;"; break;
            case '<': o += "&lt;"; break;
            case '>': o += "&gt;"; break;
            case '"': o += "&quot;"; break;
            case '\'': o += "&#39;"; break;
            default: o += ch;
        }
    }
    return o;
}

// `c.pTimeline` must be set; a null pStats or pCheck leaves that section out.
void CReportPage::Write(std::ostream& out, const ReportContent& c) {
    const CReportTimeline& tl = *c.pTimeline;
    std::map<std::string, size_t> mapColor;
    // Comes first because it fills mapColor for the sections below. The replace handler puts
    // U+FFFD in place of invalid UTF-8, where dump would by default throw and no page would be
    // written.
    std::string strData = TimelineJson(tl, &mapColor).dump(-1, ' ', false,
                                                           nlohmann::json::error_handler_t::replace);
    // The data block must not end the script element early.
    for (size_t i = 0; (i = strData.find("</", i)) != std::string::npos; i += 3) {
        // JSON reads an escaped slash as a plain one, so the parsed text is unchanged. Escape
        // would not do here, as browsers do not decode entities inside a script element. Two
        // characters become three, hence the loop's step of 3.
        strData.replace(i, 2, "<\\/");
    }
    // One bar can stand for several recordings, so this sum may be lower than the number of
    // recordings beside it in the summary.
    int64_t nBars = 0;
    for (const auto& e : tl.Channels()) nBars += static_cast<int64_t>(e.second.vecBars.size());

    out << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
        << "<title>Catalogue report: " << Escape(c.strCatalogue) << "</title>\n<style>" << kStyle
        << "</style></head><body>\n";
    out << "<h1>Catalogue report</h1>\n<p class=meta>" << Escape(c.strCatalogue) << " · written "
        << FormatLocalTime(c.nGenerated) << (c.strWindow.empty() ? "" : " · " + Escape(c.strWindow))
        << "</p>\n";
    out << "<p id=\"summary\">" << tl.Channels().size() << " channels, " << tl.Recordings()
        << " recordings (" << nBars << " bars), " << tl.Pictures() << " pictures";
    // INT64_MAX means that nothing has set a start, so the sentence ends without a span instead of
    // formatting the limits as times.
    if (tl.First() != INT64_MAX) {
        out << ", from " << FormatLocalTime(tl.First()) << " to " << FormatLocalTime(tl.Last());
    }
    out << ".</p>\n";
    WriteChannels(out, tl, mapColor);

    // The script looks up zin, zout, zreset, view and timeline by these ids, so renaming one here
    // stops it. The box stays empty until the script draws into it.
    out << "<h2>Timeline</h2>\n<p class=\"controls\"><button id=zin>zoom in</button>"
           "<button id=zout>zoom out</button><button id=zreset>whole span</button> "
           "<span id=view class=meta></span> <span class=meta>(wheel to zoom, drag to move; "
           "bars closer than the coarsest bound are merged, their tooltip says how many)</span></p>\n"
           "<div id=\"timeline\"></div>\n";
    WriteThumbnails(out, c);
    if (c.pStats) WriteStorage(out, *c.pStats, &mapColor);
    if (c.pCheck) WriteCheck(out, c);
    // Last in the body, with the data ahead of the code: the script runs as soon as the browser
    // has read it and needs the data block, the buttons and the timeline box to exist by then.
    out << "<script type=\"application/json\" id=\"report-data\">" << strData << "</script>\n"
        << "<script>" << kScript << "</script>\n</body></html>\n";
}

}  // namespace picrec_tools
