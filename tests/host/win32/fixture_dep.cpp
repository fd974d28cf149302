// A library that fixture_app.dll depends on.
extern "C" __declspec(dllexport) int fixture_dep_value() { return 42; }
