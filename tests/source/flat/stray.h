// stray.h: a file whose name no layer claims.
#pragma once
