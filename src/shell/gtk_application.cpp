#include "shell/application.hpp"
