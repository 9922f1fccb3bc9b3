// A spiral of spheres whose colour follows the angle.

#version 3.7;

#include "colors.inc"
#include "math.inc"

global_settings { assumed_gamma 1.0 }

#declare Count = 120;
#declare Turns = 4;
#declare Radius = 2.5;
#declare Rise = 3.0;

camera {
  orthographic
  location <0, 8, -8>
  look_at <0, Rise / 2, 0>
  right x * image_width / image_height
  up y
}

light_source { <10, 20, -10> color White }
light_source { <-10, 5, -5> color rgb 0.3 }

background { color rgb <0.05, 0.05, 0.08> }

#declare N = 0;
#while (N < Count)
  #declare T = N / Count;
  #declare Angle = T * Turns * 360;
  sphere {
    <Radius * (1 - T * 0.6), Rise * T, 0>, 0.08 + 0.12 * (1 - T)
    rotate y * Angle
    texture {
      pigment { color CHSV2RGB(<Angle, 0.8, 1.0>) }
      finish { ambient 0.1 diffuse 0.7 specular 0.4 roughness 0.02 }
    }
  }
  #declare N = N + 1;
#end

torus {
  Radius, 0.02
  texture { pigment { color rgb 0.6 } finish { reflection 0.3 } }
}

text {
  ttf "timrom.ttf" "spiral" 0.1, 0
  scale 0.6
  translate <-1.2, -0.8, 0>
  texture { pigment { color White } }
}
