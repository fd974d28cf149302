// A stand-in for the application library: its entry answers through fixture_dep.dll.
extern "C" __declspec(dllimport) int fixture_dep_value();

extern "C" __declspec(dllexport) int fixture_entry() { return fixture_dep_value(); }
