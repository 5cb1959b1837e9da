// cli.h: CLI11, without the standard streams' start-up work.
//
// CLI11 includes <iostream> only to name std::cout and std::cerr as the
// default streams of App::exit; the command passes its own. Including
// <iostream> would also give the command a static initialiser that
// constructs the eight standard stream objects and the classic locale at
// every start, most of the command's static initialisation, for streams it
// never uses. With libstdc++ the header is kept out and its declarations
// given here instead; nothing may then use the standard stream objects.
#pragma once

#include <istream>
#include <ostream>

#if defined(__GLIBCXX__) && !defined(_GLIBCXX_IOSTREAM)
#define _GLIBCXX_IOSTREAM 1
namespace std {
extern istream cin;
extern ostream cout;
extern ostream cerr;
extern ostream clog;
}  // namespace std
#endif

#include <CLI/CLI.hpp>
