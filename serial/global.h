#pragma once

// The baud-rate table: 20 rates, the code being the position (0..19).
void InitPortTables();
int BaudToCode(int rate);
