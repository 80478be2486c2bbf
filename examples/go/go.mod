module nodepart.example/nodeset

go 1.19
