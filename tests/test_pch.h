#pragma once

// The standard library and GoogleTest headers the test files include most,
// compiled once into a precompiled header that every test program of the
// sanitizer tree reads before its own code (tests/CMakeLists.txt,
// KZV_TEST_PRECOMPILED_HEADER). Parsing them was a third of a test batch's
// compile there. Only headers of the system go here: the project's own are
// cheap to parse and change with every edit.

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
