// vm/stdlib/language_builtins.h: the language-support built-ins that byte code calls for constructs without an instruction of their own.
//
// Not built yet: the literals, `new`, `instanceof`, `typeof`, function values and property
// iteration, and the registration of the exception clear and take built-ins (vm/exceptions.h
// has them). What is registered so far are the try handlers and the throw, in the family's
// order: the rows before and after them join the table with the rest of the family, which
// keeps this order.
#pragma once

/// Registers the language-support built-ins in their fixed order (the end of the operating-system
/// family's registration).
void language_builtins_register();
