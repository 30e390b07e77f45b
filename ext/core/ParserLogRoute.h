// The stream parser's debug lines (each field it turns down, named) in the SDK's own log.
#pragma once

// Called by VORTA_InitExt. While the SDK log writes debug lines (level 2 or lower), the parser's
// lines go into it (file "ZStreamParser", so VORTA_LOG_FILE and an application's log callback get
// them too); otherwise the parser is left as it is and a rejection costs it no formatting. An
// application that wants the parser's lines elsewhere installs its own ZSP_SetLogCallback after
// VORTA_InitExt. The route is taken down when the extension unloads.
void RouteParserLinesToLog();
