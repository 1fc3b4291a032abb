// The files of web/ that report.html is made of, embedded into the library when it is built
// (cmake/EmbedFiles.cmake), so that the program needs no file beside it to write a report.
#ifndef MICROCOSM_REPORT_ASSETS_H
#define MICROCOSM_REPORT_ASSETS_H

#include <string_view>

namespace microcosm::assets {

std::string_view reportTemplate();   // web/report.html
std::string_view reportStyle();      // web/report.css
std::string_view reportScript();     // web/report.js
std::string_view vegaScript();       // web/vendor/vega.min.js
std::string_view vegaLiteScript();   // web/vendor/vega-lite.min.js
std::string_view vegaEmbedScript();  // web/vendor/vega-embed.min.js

}  // namespace microcosm::assets

#endif
