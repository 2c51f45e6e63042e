// The monitor's web page and metrics: a web server on the main form, started from the command
// line, and the one scrape the demo leaves in its folder.
#pragma once

#include "apps/monitor/Options.h"

class TDralWebSvr;
class TForm;

// Starts serving on the options' address, owned by the form; raises EUsage-like errors as
// Exception with the server's reason.
TDralWebSvr* StartWeb(TForm* owner, const TMonitorOptions& options);
// GET /metrics from the running server, written to the file; false with the reason.
bool SaveScrape(TDralWebSvr* web, const AnsiString& token, const AnsiString& file,
                AnsiString& error);
// A station going down keeps its final numbers up until one more scrape comes, or the time
// is up; only while somebody scrapes at all.
void WaitForLastScrape(TDralWebSvr* web, int timeoutMs);
