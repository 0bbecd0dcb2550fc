// The target that precompiles the tests' common headers (see tests/CMakeLists.txt)
// needs one file of its own to compile.
