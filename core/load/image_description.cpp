#include "image_description.h"

#include "text/text_format.h"

namespace tarnwick {

std::string DescribeImage(const LoadedImage& loaded) {
    std::string text(FormatName(loaded.format));
    text += ": ";
    if (loaded.length == 0) {
        text += "no bytes";
    } else {
        // The span, then the bytes loaded in it, which gaps make fewer.
        text += HexWord(loaded.origin) + "-" +
                HexWord(static_cast<std::uint32_t>(loaded.origin + loaded.length - 1));
        text += " (" + Plural(LoadedByteCount(loaded.runs), "byte");
        if (loaded.runs.size() > 1) {
            text += " in " + std::to_string(loaded.runs.size()) + " runs";
        }
        text += ")";
    }
    for (std::size_t i = 0; i < loaded.starts.size(); ++i) {
        text += i == 0 ? ", start " : " ";
        text += HexWord(loaded.starts[i]);
    }
    // An Elf/OS program's storage past the end of its file: counted in
    // the header's length, never loaded.
    if (loaded.elfos && loaded.elfos->length > loaded.length) {
        text += "; header says " + Plural(loaded.elfos->length, "byte") + "; the file holds " +
                std::to_string(loaded.length) + "; " + Plural(static_cast<std::size_t>(loaded.elfos->length - loaded.length), "byte") +
                " of storage past its end";
    }
    return text;
}

}  // namespace tarnwick
