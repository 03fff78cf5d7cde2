// The format handlers built into this program, installed into a registry by
// the program entry before the registry first loads.
#pragma once

namespace tw {

class Pictures;
class Registry;
namespace ocr {
class OcrEngine;
}

// Installs the factories of the format handlers built into this program. The
// handlers of containers read the files they hold through the registry
// itself, which must outlive them.
void install_format_handlers(Registry& registry);
// The same handlers with every picture read by `reader` in place of the
// built-in recogniser, `pictures` being `pictures_read_by(reader)`
// (app/pictures.h). The fuzz targets' reader finds no text: a picture through
// the recogniser takes about a second. Both must outlive the registry.
void install_format_handlers(Registry& registry, Pictures& pictures, ocr::OcrEngine& reader);
// Installs the run's reader of scan texts, which reads a file of a type no
// handler of `registry` claims as the type its content shows; `registry`
// must outlive every run.
void install_program_scan(Registry& registry);

}  // namespace tw
