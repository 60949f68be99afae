// `skeleton_record`: word 0 of an object's model instance, made by
// model_instance_create. The record and its bones are declared with the
// skeleton in skeleton.h.
#pragma once
#include "game/records/skeleton.h"
