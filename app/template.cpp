// The player without a tune, which bgloop-make carries and writes out with one: the
// Windows player finds it among the resources bgloop-make gives it, the Linux player
// appended to its own file. Nothing of its own: the player's library has its entry.
