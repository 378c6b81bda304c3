/* stb's implementations for the web build. Natively they come from Debian's libstb. The
   font rasteriser (glyphs are baked at start-up and while the menu waits) is here; the
   picture codecs, used on a download or a screenshot, are in stb_image_impl.c, which is
   compiled for size. */
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>
