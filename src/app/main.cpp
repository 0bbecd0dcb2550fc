#include "app/startup.hpp"

int main() { return halvane::app::run(); }
