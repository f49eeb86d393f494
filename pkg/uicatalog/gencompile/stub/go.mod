module native

go 1.19

require vok v0.0.0

replace vok => ./vok
