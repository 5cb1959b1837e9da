// toml.h: toml++ as every file of ours includes it, with the parser's assertions off.
#pragma once

// toml++ 3.3 asserts, where a table header or a key begins, that the next
// character can start a key, and then handles the other case with its own
// error ("[#" and "[\n" reach it). In a build without NDEBUG that assertion
// aborts, and under clang with NDEBUG it becomes an optimiser assumption:
// either way a malformed file would end the process instead of giving its
// message. Its assertions are therefore nothing, and the parser's own error paths
// run. The parser is inline: every file of the program that includes
// toml++ must include it through this header, or the linker may keep a copy
// of the parser that asserts.
#ifdef NDEBUG
#define TALVORN_NDEBUG_WAS_SET
#undef NDEBUG
#endif
#define TOML_ASSERT(expr) static_cast<void>(0)
#include <toml++/toml.h>
#ifdef TALVORN_NDEBUG_WAS_SET
#define NDEBUG
#undef TALVORN_NDEBUG_WAS_SET
#endif
