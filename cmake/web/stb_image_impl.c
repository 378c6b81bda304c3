/* stb's picture codecs for the web build (see stb_impl.c). The game's pictures are PNG or
   JPEG (engine::DecodeImage), so the page carries only those decoders. */
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image.h>
#include <stb_image_write.h>
