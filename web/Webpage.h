// The texts the web server writes and the checks it makes on what it reads: the live page,
// escaping for HTML and JSON, the request path check and the token comparison.
// Threads: pure functions, any thread.
#pragma once

#include "web/Webpictures.h"

#include <cstdint>
#include <utility>
#include <vector>

struct TWebLog {
    AnsiString Title;
    // Newest first.
    std::vector<AnsiString> Lines;
};

// The whole page: the forms as pictures, the logs' newest lines, and the script that refreshes
// the pictures once a second and adds the lines shown after `after` as they come. The script
// and style carry the nonce that the Content-Security-Policy names.
AnsiString WebPage(const std::vector<TWebForm>& forms, const std::vector<TWebLog>& logs,
                   std::uint64_t after, const AnsiString& nonce);
// The policy for the page: nothing from elsewhere, no plugins, no frames, no forms.
AnsiString WebPagePolicy(const AnsiString& nonce);
// A fresh random nonce for one page.
AnsiString WebNonce();

AnsiString HtmlEscape(const AnsiString& text);
// A JSON string literal, quotes included; bytes that are not UTF-8 become U+FFFD.
AnsiString JsonString(const AnsiString& text);
// True for well-formed UTF-8 without overlong forms, surrogates or code points over U+10FFFF.
bool ValidUtf8(const AnsiString& text);
// A decoded request path the server takes: starts with '/', valid UTF-8, no control bytes
// (NUL included), no ".." segment and no backslash.
bool SafePath(const AnsiString& path);
// Compares in time that depends on the length of `expected` only.
bool SameToken(const AnsiString& given, const AnsiString& expected);
