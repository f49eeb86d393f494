module vok

go 1.19
