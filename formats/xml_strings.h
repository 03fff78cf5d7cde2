// Personal data taken out of an XML text kept inside a file (the XMP
// metadata of PDFs and pictures, a PDF's XFA form parts), edited as text:
// only text nodes and prefixed attribute values change, every other byte is
// written back as it was.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tw {

// How a value is read: plainly, as a person's name when detection finds
// nothing, or as the name of the program that made the file.
enum class ValueKind { plain, person, software };

using RedactValue = std::function<std::u32string(std::u32string_view, ValueKind)>;

// The XML text with its text nodes and prefixed attribute values redacted:
// person elements (dc:creator, pdf:Author, the people a photo shows and its
// face regions' names, ...) and attributes as persons,
// the producing program's elements and attributes as software names,
// everything else plainly. Namespace declarations and rdf:, x: and xml:
// attributes are never touched.
std::u32string redact_xml(std::u32string_view xml, const RedactValue& redact);

std::u32string xml_unescape(std::u32string_view text);
std::u32string xml_escape(std::u32string_view text);

}  // namespace tw
