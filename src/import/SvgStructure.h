// SvgStructure - rewrites an SVG document into the plain form the renderer draws as a viewer
// would. The renderer knows neither symbols, nested documents, the SVG 2 "href" nor clip paths:
// it loses a <use> of a <symbol>, fills a nested <svg> as one page-sized square and cuts a clip
// path's shapes as if they were drawn. Here every <use> becomes a group holding a copy of what it
// names, with its x/y and transform (a symbol or document with its view box); a nested <svg>
// becomes a group with its viewport's transform; symbols, clip paths, masks, markers and
// patterns, never drawn themselves, are taken out. Clipping is left to the recording: around each
// clipped element the rewrite draws marker images that say where the clip's shapes begin, where
// they end, and where the clip stops.
#pragma once

#include <optional>
#include <string>

namespace vorn {

// The text key of the marker images; its value is one of the three below.
inline constexpr const char* kSvgClipMarkerKey = "vorn-clip";
inline constexpr const char* kSvgClipBegin = "begin";  // the clip's shapes follow
inline constexpr const char* kSvgClipEnd = "end";      // the clip's shapes are over: it applies
inline constexpr const char* kSvgClipPop = "pop";      // the clipped element is over

// The rewritten document. Nothing when the document holds nothing to rewrite (it is drawn as it
// is), when it is not well-formed XML (the renderer then says so itself) or, with `error` set,
// when its references would repeat its elements beyond a bound that grows with its size.
std::optional<std::string> resolveSvgStructure(const std::string& document, std::string* error);

}  // namespace vorn
