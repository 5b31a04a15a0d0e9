CPU test placeholder
