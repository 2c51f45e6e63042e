// The live page and the text checks of the web server.
#include "web/Webpage.h"

#include <cstdio>
#include <random>

namespace {

// The style sheet goes into the page inside a style element that carries the nonce, since the
// policy admits no style without it.
const char kStyle[] =
    "body{font:14px sans-serif;margin:0;background:#1e2a30;color:#e8eef0}"
    "header{padding:10px 16px;background:#008080;font-size:18px}"
    "main{display:flex;flex-wrap:wrap;align-items:flex-start;gap:16px;padding:16px}"
    "figure{margin:0;background:#263640;padding:8px;border-radius:4px}"
    "figcaption{padding-top:6px;color:#b8c8d0}"
    "section{flex:1 1 420px;background:#263640;padding:8px;border-radius:4px;min-width:320px}"
    "h2{font-size:15px;margin:0 0 6px}"
    "ol{list-style:none;margin:0;padding:0;font:12px monospace;max-height:420px;overflow:auto}"
    "li{white-space:pre-wrap;border-bottom:1px solid #33454f;padding:2px 0}";

// Pictures are asked again once a second while the page is in view, each only after the
// previous one came; lines arrive as Server-Sent Events and go in as text, never as markup.
const char kScript[] =
    "(function(){'use strict';\n"
    "var imgs=document.querySelectorAll('img[data-form]');\n"
    "function refresh(){if(document.hidden)return;imgs.forEach(function(img){\n"
    " if(img.dataset.busy==='1')return;img.dataset.busy='1';\n"
    " img.onload=img.onerror=function(){img.dataset.busy='0';};\n"
    " img.src='/forms/'+encodeURIComponent(img.dataset.form)+'.png?t='+Date.now();});}\n"
    "setInterval(refresh,1000);\n"
    "var logs=document.getElementById('logs');\n"
    "function list(title){var s=logs.querySelectorAll('section');\n"
    " for(var i=0;i<s.length;i++)if(s[i].dataset.title===title)return s[i].querySelector('ol');\n"
    " var sec=document.createElement('section');sec.dataset.title=title;\n"
    " var h=document.createElement('h2');h.textContent=title;sec.appendChild(h);\n"
    " var ol=document.createElement('ol');sec.appendChild(ol);logs.appendChild(sec);return ol;}\n"
    "var es=new EventSource('/events?after='+document.body.dataset.after);\n"
    "es.addEventListener('line',function(e){var d=JSON.parse(e.data);var ol=list(d.title);\n"
    " var li=document.createElement('li');li.textContent=d.text;\n"
    " ol.insertBefore(li,ol.firstChild);\n"
    " while(ol.children.length>200)ol.removeChild(ol.lastChild);});\n"
    "})();\n";

// Percent-encodes everything but unreserved characters, for a form's name in a URL.
AnsiString UrlPart(const AnsiString& text) {
    AnsiString out;
    // Bytes are taken as unsigned, so each byte of a multi-byte character is encoded on its own: a
    // space becomes "%20", and "é" (C3 A9) becomes "%C3%A9".
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            char hex[4];
            // Four bytes hold the '%', two hex digits and the terminating NUL.
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// The length of the UTF-8 sequence at `at`, or 0 when it is not well formed.
std::size_t Utf8Length(const AnsiString& s, std::size_t at) {
    const auto byte = [&](std::size_t i) { return (unsigned char)s[i]; };
    const unsigned char c = byte(at);
    if (c < 0x80) return 1;
    std::size_t n;
    unsigned lowest;
    // C0 and C1 are left out because they can only begin overlong two-byte forms, and bytes above
    // F4 would lead past U+10FFFF. `lowest` is the smallest code point that needs this many bytes,
    // so a shorter form of a value is refused at the range check.
    if (c >= 0xC2 && c <= 0xDF)
        n = 2, lowest = 0x80;
    else if (c >= 0xE0 && c <= 0xEF)
        n = 3, lowest = 0x800;
    else if (c >= 0xF0 && c <= 0xF4)
        n = 4, lowest = 0x10000;
    else
        return 0;
    // A sequence cut off by the end of the text is refused before any byte past the end is read.
    if (at + n > s.size()) return 0;
    // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. For E2 82 AC, cp goes 0x2, then 0x82, then 0x20AC.
    unsigned cp = c & (0xFF >> (n + 1));
    for (std::size_t i = 1; i < n; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(at + i) & 0x3F);
    }
    // For example, E0 80 80 decodes to 0, below 0x800, and ED A0 80 decodes to the surrogate
    // 0xD800; both are refused.
    if (cp < lowest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

} // namespace

bool ValidUtf8(const AnsiString& text) {
    // The loop steps over whole sequences, so a continuation byte is never taken as a lead byte.
    // Empty text is valid.
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t n = Utf8Length(text, at);
        if (n == 0) return false;
        at += n;
    }
    return true;
}

bool SafePath(const AnsiString& path) {
    // The empty check comes first so that path[0] is never read on an empty string.
    if (path.empty() || path[0] != '/' || !ValidUtf8(path)) return false;
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7F || c == '\\') return false;
    // A ".." segment anywhere: "/..", "/../x", "/x/..".
    for (std::size_t at = path.find(".."); at != AnsiString::npos; at = path.find("..", at + 1)) {
        // Only a ".." that fills a whole segment counts: "/a..b" and "/..." pass, while "/.." and
        // "/x/.." are refused, the latter because `ends` holds at the end of the string.
        const bool starts = at == 0 || path[at - 1] == '/';
        const bool ends = at + 2 == path.size() || path[at + 2] == '/';
        if (starts && ends) return false;
    }
    return true;
}

bool SameToken(const AnsiString& given, const AnsiString& expected) {
    // Every byte of `expected` is looked at whatever `given` holds.
    unsigned char diff = given.size() == expected.size() ? 0 : 1;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // A shorter `given` is padded with zeros. The mismatch is already recorded in `diff` by
        // the length check, so the padding cannot make it compare equal.
        const unsigned char g = i < given.size() ? (unsigned char)given[i] : 0;
        diff |= (unsigned char)(g ^ (unsigned char)expected[i]);
    }
    return diff == 0;
}

// Escaping all five characters lets the text sit in element content or in a double- or
// single-quoted attribute without ending it.
AnsiString HtmlEscape(const AnsiString& text) {
    AnsiString out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

AnsiString JsonString(const AnsiString& text) {
    AnsiString out = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t n = Utf8Length(text, at);
        const unsigned char c = (unsigned char)text[at];
        // Only the first bad byte is replaced. The next byte is then examined afresh, so one stray
        // byte costs one U+FFFD.
        if (n == 0) {
            out += "\\ufffd";
            ++at;
            continue;
        }
        if (c == '"' || c == '\\')
            out += '\\', out += char(c);
        else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04x", c);
            out += hex;
        } else
            out.append(text, at, n);
        at += n;
    }
    return out + "\"";
}

AnsiString WebNonce() {
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::random_device random;
    AnsiString nonce;
    // std::random_device yields unsigned int, whose range is a multiple of 64, so each symbol is
    // equally likely. The 22 symbols carry 132 random bits, and the symbols are valid in a CSP
    // nonce.
    for (int i = 0; i < 22; ++i) nonce += kDigits[random() % 64];
    return nonce;
}

AnsiString WebPagePolicy(const AnsiString& nonce) {
    // Apart from the nonce-marked script and style, the page may load only pictures and open
    // connections from its own origin, such as /forms/ and /events.
    return "default-src 'none'; script-src 'nonce-" + nonce + "'; style-src 'nonce-" + nonce +
           "'; img-src 'self'; connect-src 'self'; base-uri 'none'; form-action 'none'; "
           "frame-ancestors 'none'";
}

AnsiString WebPage(const std::vector<TWebForm>& forms, const std::vector<TWebLog>& logs,
                   std::uint64_t after, const AnsiString& nonce) {
    AnsiString html = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                      "<title>Norvanta station</title><style nonce=\"" +
                      nonce + "\">" + kStyle + "</style></head>\n<body data-after=\"" +
                      std::to_string(after) +
                      "\"><header>Norvanta station</header>\n<main id=\"forms\">";
    for (const TWebForm& f : forms) {
        // The caption falls back to the form's name and is escaped once for both the alt text and
        // the figcaption.
        const AnsiString caption = HtmlEscape(f.Caption.empty() ? f.Name : f.Caption);
        // The script reads data-form and encodes it itself. The src attribute is built here with
        // UrlPart, so "Main Form" gives "/forms/Main%20Form.png".
        html += "<figure><img data-form=\"" + HtmlEscape(f.Name) + "\" src=\"/forms/" +
                HtmlEscape(UrlPart(f.Name)) + ".png\" width=\"" + std::to_string(f.Width) +
                "\" height=\"" + std::to_string(f.Height) + "\" alt=\"" + caption +
                "\"><figcaption>" + caption + "</figcaption></figure>";
    }
    html += "</main>\n<main id=\"logs\">";
    for (const TWebLog& log : logs) {
        html += "<section data-title=\"" + HtmlEscape(log.Title) + "\"><h2>" +
                HtmlEscape(log.Title) + "</h2><ol>";
        // Lines go out in stored order, newest first, matching the script, which inserts new lines
        // at the top.
        for (const AnsiString& line : log.Lines) html += "<li>" + HtmlEscape(line) + "</li>";
        html += "</ol></section>";
    }
    // The script comes last so that the pictures, the logs element and the body's data-after value
    // exist when it runs.
    html += "</main>\n<script nonce=\"" + nonce + "\">" + kScript + "</script></body></html>\n";
    return html;
}
